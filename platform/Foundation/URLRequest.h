// A request for a URL: the cache policy and the time-out a loader is given (the URL loader:
// seconds without progress, and for connecting, before the transfer fails). A request without
// a URL is refused by the loader as unsupported.
#pragma once

#include <cstdint>
#include <optional>

#include "Foundation/URL.h"

struct URLRequest {
    enum CachePolicy : std::uint64_t { useProtocolCachePolicy = 0 };

    URLRequest() = default;
    explicit URLRequest(URL url, CachePolicy cachePolicy = useProtocolCachePolicy, double timeoutInterval = 60.0)
        : url(std::move(url)), cachePolicy(cachePolicy), timeoutInterval(timeoutInterval) {}

    std::optional<URL> url;
    CachePolicy cachePolicy = useProtocolCachePolicy;
    double timeoutInterval = 60.0;
};
