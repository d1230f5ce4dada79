// Data tasks: a body of bounded size in memory, with the address that answered and its MIME type.
#include <curl/curl.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <string>

#include "Dispatch/DispatchQueue.h"
#include "Foundation/CurlTransfer.h"
#include "Foundation/PropertyList.h"
#include "Foundation/URLSession.h"

namespace {

// Returns a lower-cased copy, one byte at a time; bytes outside ASCII stay as they are.
std::string lowercaseAscii(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The charset parameter of a lower-case Content-Type value, without quotes; empty when none.
std::string charsetParameter(const std::string& contentType) {
    // The search for "charset=" starts at the first ';', so a type with no parameters never
    // matches. When there is no ';', the search starts at npos and also finds nothing.
    const auto at = contentType.find("charset=", contentType.find(';'));
    if (contentType.find(';') == std::string::npos || at == std::string::npos) return "";
    // The value runs from just after "charset=" (8 characters) to the next ';', or to the end when
    // there is none. For example, `text/html; charset="utf-8"` gives `"utf-8"`, and the next line
    // strips the quotes.
    std::string value = contentType.substr(at + 8, contentType.find(';', at) - (at + 8));
    std::erase_if(value, [](char c) { return c == '"' || c == '\'' || c == ' '; });
    return value;
}

// The MIME type a file's extension names (the loader does not look into files).
std::string mimeTypeForFile(const URL& url) {
    static const std::pair<const char*, const char*> types[] = {
        {"html", "text/html"}, {"htm", "text/html"},   {"pdf", "application/pdf"}, {"png", "image/png"},
        {"txt", "text/plain"}, {"css", "text/css"},    {"jpg", "image/jpeg"},      {"jpeg", "image/jpeg"}};
    // The extension is compared in lower case, so "PNG" and "png" both give image/png. Unknown or
    // missing extensions fall back to the generic binary type.
    const std::string extension = lowercaseAscii(url.pathExtension());
    for (const auto& [name, type] : types)
        if (extension == name) return type;
    return "application/octet-stream";
}

struct BoundedBody {
    std::vector<std::uint8_t> bytes;
    bool overflowed = false;
};

// A libcurl write callback. Returning fewer bytes than it was given (0 here) makes libcurl stop
// the transfer with an error. The flag lets fetchInto report that error as "too large" rather than
// as a write failure.
size_t appendBounded(char* data, size_t size, size_t count, void* user) {
    auto* body = static_cast<BoundedBody*>(user);
    const size_t n = size * count;
    // The limit applies to the total so far, so a body of exactly kMaxDataLength bytes is accepted
    // and one more byte is refused.
    if (body->bytes.size() + n > URLSession::kMaxDataLength) {
        body->overflowed = true;
        return 0;
    }
    body->bytes.insert(body->bytes.end(), data, data + n);
    return n;
}

Error cancelledError() { return kivo::urlError(NSURLErrorCancelled, "cancelled"); }

std::expected<std::shared_ptr<URLResponse>, Error> fetchInto(const URLRequest& request, BoundedBody& body,
                                                             const kivo::TransferLimits& limits) {
    // A task cancelled before it starts fails at once, without touching the file system or the
    // network.
    if (limits.cancelled && limits.cancelled->load(std::memory_order_relaxed)) return std::unexpected(cancelledError());
    if (!request.url) return std::unexpected(kivo::urlError(-1002, "unsupported URL"));
    const URL& url = *request.url;
    if (url.isFileURL()) {
        // File URLs are read directly with the same size limit. Their response carries no status
        // and no charset.
        auto bytes = kivo::readFileContents(url.path(), URLSession::kMaxDataLength);
        if (!bytes) return std::unexpected(bytes.error());
        body.bytes = std::move(*bytes);
        auto response = std::make_shared<URLResponse>(url);
        response->mimeType = mimeTypeForFile(url);
        return response;
    }
    const std::string text = url.absoluteString();
    // Only http and https go to libcurl; every other scheme is refused.
    if (!text.starts_with("http://") && !text.starts_with("https://"))
        return std::unexpected(kivo::urlError(-1002, "unsupported URL"));

    kivo::initialiseCurl();
    CURL* curl = curl_easy_init();
    if (!curl) return std::unexpected(kivo::urlError(CURLE_FAILED_INIT, curl_easy_strerror(CURLE_FAILED_INIT)));
    char message[CURL_ERROR_SIZE] = {};
    // The request timeout is clamped to whole seconds between 1 and 3600. For example, 0.5
    // truncates to 0 and becomes 1, and 7200 becomes 3600.
    const long seconds = std::max(1L, static_cast<long>(std::min(request.timeoutInterval, 3600.0)));
    kivo::setTransferOptions(curl, text, seconds, message, limits);
    // This rejects early, on a server-announced size over the limit (CURLE_FILESIZE_EXCEEDED);
    // appendBounded still guards bodies that give no size.
    curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(URLSession::kMaxDataLength));
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, appendBounded);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
    const CURLcode result = curl_easy_perform(curl);
    long status = 0;
    char* effective = nullptr;
    char* contentType = nullptr;
    // The information is read before curl_easy_cleanup, because the returned strings belong to the
    // handle and become invalid once it is freed.
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_getinfo(curl, CURLINFO_EFFECTIVE_URL, &effective);
    curl_easy_getinfo(curl, CURLINFO_CONTENT_TYPE, &contentType);
    // The effective URL is where any redirects ended. It becomes the response URL, and the request
    // URL is used when it does not parse.
    std::optional<URL> answered = effective ? URL::fromString(effective) : std::nullopt;
    std::string mimeType = contentType ? lowercaseAscii(contentType) : std::string();
    curl_easy_cleanup(curl);
    // Overflow is checked first, because an abort from appendBounded shows up as a write error in
    // `result`.
    if (body.overflowed || result == CURLE_FILESIZE_EXCEEDED)
        return std::unexpected(kivo::urlError(CURLE_FILESIZE_EXCEEDED, "The resource is larger than " +
                                                                          std::to_string(URLSession::kMaxDataLength) + " bytes."));
    if (result == CURLE_ABORTED_BY_CALLBACK) return std::unexpected(cancelledError());
    if (result != CURLE_OK)
        return std::unexpected(kivo::urlError(result, *message ? std::string(message) : std::string(curl_easy_strerror(result))));
    // The charset is taken before the type is cut at ';'. For example, `text/html;
    // charset="UTF-8"`, already lower-cased, gives charset utf-8 and MIME type text/html.
    const std::string charset = charsetParameter(mimeType);
    if (const auto end = mimeType.find(';'); end != std::string::npos) mimeType.erase(end);
    while (!mimeType.empty() && mimeType.back() == ' ') mimeType.pop_back();
    // Status stays 0 when no HTTP response arrived.
    auto response = std::make_shared<HTTPURLResponse>(answered.value_or(url), status);
    response->mimeType = mimeType;
    response->textEncodingName = charset;
    return response;
}

}  // namespace

// A task starts at most once. Later calls find start_ empty and do nothing.
void URLSessionDataTask::resume() {
    if (auto start = std::move(start_)) {
        // Moving from a std::function leaves it valid but unspecified, so it is cleared explicitly
        // to make the second call a no-op.
        start_ = nullptr;
        start();
    }
}

std::shared_ptr<URLSessionDataTask> URLSession::dataTask(const URLRequest& request, DataCompletion completion) {
    auto task = std::make_shared<URLSessionDataTask>();
    // The start closure holds the session and the task's cancel flag, not the task itself. Nothing
    // runs until resume().
    task->start_ = [session = shared_from_this(), request, cancelled = task->cancelled_, completion = std::move(completion)]() mutable {
        // Transfers run on the session's own queue when it has one, otherwise on the global queue.
        DispatchQueue& transfers = session->transfers_ ? *session->transfers_ : DispatchQueue::global();
        transfers.async([session, request, cancelled, completion = std::move(completion)]() mutable {
            // The body is shared so that the completion closure on the delegate queue still owns
            // it after this closure returns.
            auto body = std::make_shared<BoundedBody>();
            // The raw flag pointer stays valid during fetchInto because this closure keeps
            // `cancelled` alive.
            const kivo::TransferLimits limits{session->configuration_.timeoutIntervalForResource, cancelled.get()};
            auto answer = fetchInto(request, *body, limits);
            std::shared_ptr<URLResponse> response;
            std::optional<Error> error;
            if (answer)
                response = *answer;
            else
                error = answer.error();
            session->delegateQueue().async([body, response, error, completion = std::move(completion)] {
                // On any error the completion gets an empty body, so partial data is never passed
                // on.
                completion(error ? std::vector<std::uint8_t>() : body->bytes, response, error);
            });
        });
    };
    return task;
}
