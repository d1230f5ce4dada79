// A small HTTP server on 127.0.0.1 for tests that fetch: an ephemeral port, a canned status,
// extra header lines and body per path (404 for others), one connection at a time, at most `maxConnections` of them,
// and it stops by itself after `lifetimeSeconds` or when destroyed.
#pragma once

#include <atomic>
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
    };

    explicit LoopbackServer(std::map<std::string, Answer> answers, int maxConnections = 16, double lifetimeSeconds = 30.0);
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    std::uint16_t port() const { return port_; }
    // "http://127.0.0.1:<port><path>"; `path` starts with "/".
    std::string url(const std::string& path) const;
    // Requests answered so far.
    int requests() const { return requests_.load(); }

    // A loopback port that nothing listens on (connections are refused).
    static std::uint16_t closedPort();

private:
    void run(int maxConnections, double lifetimeSeconds);
    void answer(int connection);

    std::map<std::string, Answer> answers_;
    int listener_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> requests_{0};
    std::thread thread_;
};

}  // namespace kivo::test
