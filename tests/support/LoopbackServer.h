// A small HTTP server on 127.0.0.1 for tests that fetch: an ephemeral port, a canned status,
// extra header lines and body per path (404 for others), one connection at a time, at most
// `maxConnections` of them, for as long as it lives (a test's server lives as long as its test,
// however slow a loaded machine makes it). Bodies that trickle are sent on a thread of their own
// each, so that they hold up nothing else.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace kivo::test {

class LoopbackServer {
public:
    struct Answer {
        int status = 200;
        std::string body;
        // Lines such as "Location: /next" or "Content-Type: application/pdf", without line ends.
        std::vector<std::string> headers = {};
        // Without it the body's end is only the closed connection.
        bool announceLength = true;
        // The body goes out `trickleBytes` at a time, `trickleSeconds` apart (0: all at once).
        std::size_t trickleBytes = 0;
        double trickleSeconds = 0;
    };

    explicit LoopbackServer(std::map<std::string, Answer> answers, int maxConnections = 16);
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    std::uint16_t port() const { return port_; }
    // "http://127.0.0.1:<port><path>"; `path` starts with "/".
    std::string url(const std::string& path) const;
    // Requests answered so far.
    int requests() const { return requests_.load(); }
    // Trickling answers being sent now, the most sent at once, and those cut short because the
    // client closed its connection.
    int trickling() const { return trickling_.load(); }
    int mostTricklingAtOnce() const { return mostTrickling_.load(); }
    int abandoned() const { return abandoned_.load(); }

    // A loopback port that nothing listens on (connections are refused).
    static std::uint16_t closedPort();

private:
    void run(int maxConnections);
    // Reads the request; the answer for its path, or null when the request never came whole.
    const Answer* request(int connection);
    void answer(int connection, const Answer& reply);
    void trickle(int connection, const Answer& reply);

    std::map<std::string, Answer> answers_;
    int listener_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> requests_{0};
    std::atomic<int> trickling_{0};
    std::atomic<int> mostTrickling_{0};
    std::atomic<int> abandoned_{0};
    std::thread thread_;
    std::vector<std::thread> tricklers_;
};

}  // namespace kivo::test
