// The answer to a URL request: the loader's and the web view's.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "Foundation/URL.h"

// The answer to a request: file URLs get this plain form.
class URLResponse {
public:
    URLResponse() = default;
    explicit URLResponse(URL url_) : url(std::move(url_)) {}
    virtual ~URLResponse() = default;
    std::optional<URL> url;
    // "text/html", "application/pdf"; empty when the loader did not learn it.
    std::string mimeType;
    // The Content-Type's charset parameter, lower case; empty when the answer named none.
    std::string textEncodingName;
};

class HTTPURLResponse : public URLResponse {
public:
    HTTPURLResponse(URL url_, int64_t statusCode_) : URLResponse(std::move(url_)), statusCode(statusCode_) {}
    int64_t statusCode;
};
