// The libcurl set-up that the session's transfers share.
#pragma once

#include <curl/curl.h>

#include <atomic>
#include <cstdint>
#include <string>

#include "Foundation/Error.h"

namespace kivo {

// An error of the URL loading domain.
Error urlError(int64_t code, const std::string& text);

// Starts libcurl once per process.
void initialiseCurl();

// What else ends a transfer early: a total time in seconds (0: none) and a flag that another
// thread sets to stop it (checked whenever libcurl reports progress).
struct TransferLimits {
    double totalSeconds = 0;
    const std::atomic<bool>* cancelled = nullptr;
};

// Options of an http(s) transfer of `url`: redirects followed, within http and https; this
// machine's loopback addresses never through a proxy; connection and stall limits of `seconds`;
// the error text into `message` (CURL_ERROR_SIZE bytes). `limits` must outlive the transfer.
void setTransferOptions(CURL* curl, const std::string& url, long seconds, char* message, const TransferLimits& limits = {});

}  // namespace kivo
