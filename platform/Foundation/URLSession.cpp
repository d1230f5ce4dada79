/*
 * Loads URLs: transfer() reads file URLs from disk and fetches http and https through a libcurl
 * easy handle, passing the body through a Sink into memory or an open file under a byte limit.
 * data() runs transfer on the calling thread into a vector. downloadTask wraps the work in a start
 * closure that resume runs once. That closure counts the task in the process-wide TaskCount, runs
 * the transfer into a mkstemp file on the global queue, and then runs the completion on the
 * session's queue before removing the file and lowering the count. waitForAllTasks blocks on that
 * count until it reaches zero.
 */
#include "Foundation/URLSession.h"

#include <curl/curl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <mutex>
#include <string>

#include "Foundation/CurlTransfer.h"
#include "Foundation/PropertyList.h"

namespace {

// Tasks started and not yet completed, over all sessions.
struct TaskCount {
    // Guards running; changed is notified after each decrement.
    std::mutex mutex;
    std::condition_variable changed;
    int64_t running = 0;
};

TaskCount& taskCount() {
    // Never freed, so it outlives static destruction while queue threads may still decrement it.
    static TaskCount* count = new TaskCount();  // used by queue threads until the process ends
    return *count;
}

// Where the body goes: a file or memory, and how much of it may come.
struct Sink {
    // transfer writes to file when it is set and to bytes otherwise, so bytes must be set whenever
    // file is null.
    std::FILE* file = nullptr;
    std::vector<std::uint8_t>* bytes = nullptr;
    std::uint64_t maxLength = URLSessionConfiguration::kDefaultMaximumBodyLength;
    // received never exceeds maxLength, because each piece is checked before it is counted.
    std::uint64_t received = 0;
    bool tooLarge = false;
};

Error tooLargeError(std::uint64_t maxLength) {
    return kivo::urlError(-1103, "The resource is larger than " + std::to_string(maxLength) + " bytes.");
}

// libcurl's write callback. The subtraction can't wrap because received is never more than
// maxLength. A refused piece returns 0, which makes libcurl abort the transfer; for example, with
// a limit of 100 and 90 bytes received, a 20-byte piece is refused. A short fwrite also aborts it.
size_t writeBody(char* data, size_t size, size_t count, void* user) {
    auto* sink = static_cast<Sink*>(user);
    const size_t n = size * count;
    // A body without an announced length is stopped as soon as it passes the limit.
    if (n > sink->maxLength - sink->received) {
        sink->tooLarge = true;
        return 0;
    }
    sink->received += n;
    if (sink->file) return std::fwrite(data, 1, n, sink->file);
    sink->bytes->insert(sink->bytes->end(), data, data + n);
    return n;
}

// Runs the request into the sink: the response, or the error.
std::expected<std::shared_ptr<URLResponse>, Error> transfer(const URLRequest& request, Sink& sink) {
    if (!request.url) return std::unexpected(kivo::urlError(-1002, "unsupported URL"));
    const URL& url = *request.url;
    if (url.isFileURL()) {
        // Regular files only, opened without blocking, within the limit.
        auto read = kivo::readFileContents(url.path(), static_cast<std::size_t>(std::min<std::uint64_t>(sink.maxLength, SIZE_MAX)));
        // EFBIG is reported as the body being too large (-1103); any other read failure is -1100.
        if (!read && read.error().code() == EFBIG) return std::unexpected(tooLargeError(sink.maxLength));
        if (!read) return std::unexpected(kivo::urlError(-1100, "The requested URL was not found on this server."));
        auto& bytes = *read;
        if (sink.file) {
            // An empty file writes nothing, and a short write fails with -3000.
            if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), sink.file) != bytes.size())
                return std::unexpected(kivo::urlError(-3000, "The file could not be written."));
        } else {
            *sink.bytes = std::move(bytes);
        }
        // A file answer gets the plain response, which has no status.
        return std::make_shared<URLResponse>(url);
    }
    // This scheme test works because fromString lower-cases the scheme.
    const std::string text = url.absoluteString();
    if (!text.starts_with("http://") && !text.starts_with("https://"))
        return std::unexpected(kivo::urlError(-1002, "unsupported URL"));

    kivo::initialiseCurl();
    CURL* curl = curl_easy_init();
    if (!curl) return std::unexpected(kivo::urlError(CURLE_FAILED_INIT, curl_easy_strerror(CURLE_FAILED_INIT)));
    char message[CURL_ERROR_SIZE] = {};
    // The time-out is truncated to whole seconds, with at least 1: 0.5 gives 1 and 30.9 gives 30.
    const long seconds = std::max(1L, static_cast<long>(request.timeoutInterval));
    kivo::setTransferOptions(curl, text, seconds, message);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, writeBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
    // Lets libcurl refuse a body whose announced length is over the limit; writeBody catches
    // bodies sent without a length.
    curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE,
                     static_cast<curl_off_t>(std::min<std::uint64_t>(sink.maxLength, std::numeric_limits<curl_off_t>::max())));
    const CURLcode result = curl_easy_perform(curl);
    long status = 0;
    // The status is read before cleanup, which ends the handle.
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_cleanup(curl);
    // tooLarge is tested first, so the write error caused by writeBody's refusal is reported as
    // -1103 and not as curl's own error.
    if (sink.tooLarge || result == CURLE_FILESIZE_EXCEEDED) return std::unexpected(tooLargeError(sink.maxLength));
    if (result != CURLE_OK)
        return std::unexpected(kivo::urlError(result, *message ? std::string(message) : std::string(curl_easy_strerror(result))));
    return std::make_shared<HTTPURLResponse>(url, status);
}

}  // namespace

void URLSessionDownloadTask::resume() {
    // Moving out and then clearing start_ makes any later call a no-op, since a moved-from
    // std::function is left unspecified.
    if (auto start = std::move(start_)) {
        start_ = nullptr;
        start();
    }
}

URLSession::URLSession(const URLSessionConfiguration& configuration)
    : configuration_(configuration), queue_(std::make_unique<DispatchQueue>("URLSession delegate queue")) {
    // Without a positive limit, transfers_ stays null.
    if (configuration_.maximumConcurrentTransfers > 0)
        transfers_ = std::make_unique<DispatchQueue>("URLSession transfers", configuration_.maximumConcurrentTransfers);
}

const std::shared_ptr<URLSession>& URLSession::shared() {
    // The pointer is never freed, so the shared session outlives static destruction.
    static auto* session = new std::shared_ptr<URLSession>(new URLSession(URLSessionConfiguration::defaultConfiguration()));  // lives until the process ends
    return *session;
}

std::shared_ptr<URLSession> URLSession::make(const URLSessionConfiguration& configuration) {
    // The constructor is private, so make_shared can't be used here.
    return std::shared_ptr<URLSession>(new URLSession(configuration));
}

std::shared_ptr<URLSessionDownloadTask> URLSession::downloadTask(const URLRequest& request, DownloadCompletion completion) {
    auto task = std::make_shared<URLSessionDownloadTask>();
    // Capturing shared_from_this keeps the session alive until the completion has run, which
    // requires the session to be owned by a shared_ptr, as shared() and make() ensure.
    task->start_ = [session = shared_from_this(), request, completion = std::move(completion)]() mutable {
        {
            std::lock_guard lock(taskCount().mutex);
            // The count rises before anything is queued, so waitForAllTasks can't see zero between
            // resume and the transfer.
            ++taskCount().running;
        }
        DispatchQueue::global().async([session, request, completion = std::move(completion)]() mutable {
            std::error_code ec;
            std::string pattern = (std::filesystem::temp_directory_path(ec) / "kivo-download-XXXXXX").string();
            std::optional<URL> location;
            std::shared_ptr<URLResponse> response;
            std::optional<Error> error;
            // mkstemp fills in the XXXXXX of pattern in place, so pattern then names the created
            // file.
            const int fd = ::mkstemp(pattern.data());
            if (fd < 0) {
                error = Error::posix(errno);
            } else {
                // fdopen takes over fd, so fclose closes it; when fdopen fails, fd is closed on
                // its own below.
                Sink sink{::fdopen(fd, "wb"), nullptr, session->configuration_.maximumBodyLength};
                auto answer = sink.file ? transfer(request, sink) : std::unexpected(Error::posix(errno));
                // A failed fclose turns success into an error, since buffered bytes may not have
                // reached the file.
                if (sink.file && std::fclose(sink.file) != 0 && answer) answer = std::unexpected(Error::posix(errno));
                if (!sink.file) ::close(fd);
                if (answer) {
                    response = *answer;
                    location = URL::fileURLWithPath(pattern);
                } else {
                    error = answer.error();
                }
            }
            // fd is captured only to know whether a file was created. The file is removed as soon
            // as the completion returns, so the completion must move or copy it before then. The
            // count falls only afterwards, so waitForAllTasks also waits for completions.
            session->queue_->async([session, pattern, fd, location, response, error, completion = std::move(completion)] {
                completion(location, response, error);
                if (fd >= 0) ::unlink(pattern.c_str());
                std::lock_guard lock(taskCount().mutex);
                --taskCount().running;
                taskCount().changed.notify_all();
            });
        });
    };
    return task;
}

// Blocks the calling thread for the whole transfer, under the configuration's body limit.
URLSession::DataResult URLSession::data(const URLRequest& request) {
    std::vector<std::uint8_t> bytes;
    Sink sink{nullptr, &bytes, configuration_.maximumBodyLength};
    auto answer = transfer(request, sink);
    if (!answer) return std::unexpected(answer.error());
    return std::pair{std::move(bytes), *answer};
}

bool URLSession::waitForAllTasks(double seconds) {
    auto& count = taskCount();
    std::unique_lock lock(count.mutex);
    // Returns false if `seconds` pass while tasks of any session are still running.
    return count.changed.wait_for(lock, std::chrono::duration<double>(seconds), [&count] { return count.running == 0; });
}
