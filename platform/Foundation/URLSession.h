// URL loading on libcurl: http and https (redirects only among the two), file URLs read
// directly (answered without a status); other schemes fail. Transfers run on the global queue,
// or on a queue of the session's own; completions run on the session's own serial queue.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "Dispatch/DispatchQueue.h"
#include "Foundation/Error.h"
#include "Foundation/URL.h"
#include "Foundation/URLRequest.h"
#include "Foundation/URLResponse.h"

// Domain of the URL loader's errors; the code is curl's (or -1002 for an unsupported scheme,
// -1100 for a file address that cannot be read, -1103 for a body over the limit, -999 for a
// cancelled task).
inline constexpr const char* NSURLErrorDomain = "NSURLErrorDomain";
inline constexpr std::int64_t NSURLErrorCancelled = -999;


struct URLSessionConfiguration {
    static constexpr std::uint64_t kDefaultMaximumBodyLength = std::uint64_t(1) << 30;
    static URLSessionConfiguration defaultConfiguration() { return {}; }
    // A longer body fails the transfer (-1103) as soon as it is announced or has arrived that
    // far; a download's temporary file never grows past it by more than one received piece.
    std::uint64_t maximumBodyLength = kDefaultMaximumBodyLength;
    // Seconds a data task may take in all, however steadily its data arrive (default 7 days).
    double timeoutIntervalForResource = 7 * 24 * 3600.0;
    // 0: transfers run on the global queue; N: on a queue of the session's own, at most N at a
    // time, so that they never hold up the transfers of other sessions.
    std::size_t maximumConcurrentTransfers = 0;
};

class URLSessionDownloadTask {
public:
    // Starts the transfer once; later calls do nothing.
    void resume();

private:
    friend class URLSession;
    std::function<void()> start_;
};

class URLSessionDataTask {
public:
    // Starts the transfer once; later calls do nothing.
    void resume();
    // [any thread] Stops the transfer as soon as libcurl next reports progress (at the latest
    // about a second later); the completion gets the error NSURLErrorCancelled. A task that has
    // completed stays as it was.
    void cancel() { cancelled_->store(true, std::memory_order_relaxed); }

private:
    friend class URLSession;
    std::function<void()> start_;
    std::shared_ptr<std::atomic<bool>> cancelled_ = std::make_shared<std::atomic<bool>>(false);
};

class URLSession : public std::enable_shared_from_this<URLSession> {
public:
    using DownloadCompletion =
        std::function<void(const std::optional<URL>& location, const std::shared_ptr<URLResponse>& response, const std::optional<Error>& error)>;
    using DataResult = std::expected<std::pair<std::vector<std::uint8_t>, std::shared_ptr<URLResponse>>, Error>;

    static const std::shared_ptr<URLSession>& shared();
    static std::shared_ptr<URLSession> make(const URLSessionConfiguration& configuration);

    // The body goes to a temporary file, given to the completion and removed when it returns.
    // The completion runs once, on the session's queue; the task keeps the session alive.
    std::shared_ptr<URLSessionDownloadTask> downloadTask(const URLRequest& request, DownloadCompletion completion);
    using DataCompletion = std::function<void(const std::vector<std::uint8_t>& data, const std::shared_ptr<URLResponse>& response,
                                              const std::optional<Error>& error)>;
    // The body in memory (at most kMaxDataLength bytes) and the response with the address that
    // answered after redirects and its MIME type. The completion runs once, on the session's queue.
    std::shared_ptr<URLSessionDataTask> dataTask(const URLRequest& request, DataCompletion completion);
    static constexpr std::size_t kMaxDataLength = std::size_t{32} << 20;

    // [any thread, blocks] The body and the response.
    DataResult data(const URLRequest& request);

    // The serial queue the completions run on.
    DispatchQueue& delegateQueue() { return *queue_; }

    // [any thread] Waits until every started task of every session has finished its completion;
    // false when `seconds` pass first.
    static bool waitForAllTasks(double seconds);

private:
    explicit URLSession(const URLSessionConfiguration& configuration);
    URLSessionConfiguration configuration_;
    std::unique_ptr<DispatchQueue> queue_;
    // Null: the global queue.
    std::unique_ptr<DispatchQueue> transfers_;
};
