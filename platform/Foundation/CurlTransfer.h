// The libcurl set-up that the session's transfers share.
#pragma once

#include <curl/curl.h>

#include <cstdint>
#include <string>

#include "Foundation/Error.h"

namespace kivo {

// An error of the URL loading domain.
Error urlError(int64_t code, const std::string& text);

// Starts libcurl once per process.
void initialiseCurl();

// Options of an http(s) transfer of `url`: redirects followed, within http and https; this
// machine's loopback addresses never through a proxy; connection and stall limits of `seconds`;
// the error text into `message` (CURL_ERROR_SIZE bytes).
void setTransferOptions(CURL* curl, const std::string& url, long seconds, char* message);

}  // namespace kivo
