/*
 * Shares the libcurl set-up: errors of the URL loading domain, one global initialisation, and the
 * options each easy handle gets before a transfer. Cancellation uses libcurl's progress callback,
 * which reads an atomic flag owned by the caller.
 */
#include "Foundation/CurlTransfer.h"

#include "Foundation/URLSession.h"

#include <cmath>
#include <cstdlib>
#include <mutex>

namespace kivo {

Error urlError(int64_t code, const std::string& text) { return Error(NSURLErrorDomain, code, text); }

void initialiseCurl() {
    static std::once_flag once;
    // Concurrent first callers wait until the single initialisation has finished.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

namespace {

int stopWhenCancelled(void* flag, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    // A nonzero return makes libcurl abort the transfer.
    return static_cast<const std::atomic<bool>*>(flag)->load(std::memory_order_relaxed) ? 1 : 0;
}

}  // namespace

void setTransferOptions(CURL* curl, const std::string& url, long seconds, char* message, const TransferLimits& limits) {
    // A proxy cannot reach this machine's own loopback addresses.
    std::string noProxy = "localhost,127.0.0.1,::1";
    for (const char* name : {"no_proxy", "NO_PROXY"})
        if (const char* extra = std::getenv(name); extra && *extra) noProxy += std::string(",") + extra;
    // libcurl keeps its own copies of the texts.
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 16L);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_NOPROXY, noProxy.c_str());
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, seconds);
    // A transfer slower than 1 byte per second for `seconds` seconds is aborted.
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, seconds);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, message);
    // Totals outside 0 to 1e9 seconds mean no limit; ceil rounds up, so 2.0001 s becomes 2001 ms.
    if (limits.totalSeconds > 0 && limits.totalSeconds < 1e9)
        curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(std::ceil(limits.totalSeconds * 1000)));
    if (limits.cancelled) {
        curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, stopWhenCancelled);
        curl_easy_setopt(curl, CURLOPT_XFERINFODATA, const_cast<std::atomic<bool>*>(limits.cancelled));
        // libcurl calls the progress callback only when NOPROGRESS is 0.
        curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    }
}

}  // namespace kivo
