/*
 * Serves canned HTTP answers on loopback. The constructor binds and listens, then run accepts
 * connections on its own thread and reads each request with request. It writes the answer inline
 * or, for trickled bodies, hands the connection to a new thread running trickle. The counters are
 * atomics that these threads update while the test thread reads them.
 */
#include "support/LoopbackServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

namespace kivo::test {

namespace {

// A socket bound to 127.0.0.1 on an ephemeral port, and that port.
int bindLoopback(std::uint16_t& port) {
    // SOCK_CLOEXEC keeps the socket out of programs the tests exec.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel pick a free port, and getsockname reads back which one it chose.
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(fd);
        return -1;
    }
    port = ntohs(address.sin_port);
    return fd;
}

const char* reason(int status) {
    switch (status) {
        case 200: return "OK";
        case 302: return "Found";
        case 404: return "Not Found";
        case 500: return "Internal Server Error";
        default: return "Status";
    }
}

// The status line and the header lines of an answer, up to the body.
std::string answerHead(const LoopbackServer::Answer& reply) {
    std::string headers;
    for (const auto& line : reply.headers) headers += line + "\r\n";
    if (reply.announceLength) headers += "Content-Length: " + std::to_string(reply.body.size()) + "\r\n";
    // Every answer closes its connection, so each connection carries one request.
    return "HTTP/1.1 " + std::to_string(reply.status) + " " + reason(reply.status) + "\r\n" + headers + "Connection: close\r\n\r\n";
}

}  // namespace

LoopbackServer::LoopbackServer(std::map<std::string, Answer> answers, int maxConnections)
    : answers_(std::move(answers)) {
    listener_ = bindLoopback(port_);
    if (listener_ >= 0 && ::listen(listener_, 8) != 0) {
        ::close(listener_);
        listener_ = -1;
    }
    // The thread is started last, once every member it reads is set; without a listener there is
    // no thread and requests() stays 0.
    if (listener_ >= 0) thread_ = std::thread([this, maxConnections] { run(maxConnections); });
}

LoopbackServer::~LoopbackServer() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    // Joined after thread_, because only that thread adds to tricklers_.
    for (auto& trickler : tricklers_) trickler.join();
    if (listener_ >= 0) ::close(listener_);
}

std::string LoopbackServer::url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
}

std::uint16_t LoopbackServer::closedPort() {
    std::uint16_t port = 0;
    const int fd = bindLoopback(port);
    if (fd >= 0) ::close(fd);
    return port;
}

void LoopbackServer::run(int maxConnections) {
    // Polls in 50 ms steps so that stop_ is seen promptly; only accepted connections count toward
    // maxConnections.
    for (int served = 0; served < maxConnections && !stop_;) {
        pollfd waiting{listener_, POLLIN, 0};
        if (::poll(&waiting, 1, 50) <= 0) continue;
        const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0) continue;
        ++served;
        const Answer* reply = request(connection);
        // reply points into answers_ or the static kNotFound, and both stay alive until the
        // destructor has joined every trickler.
        if (reply && reply->trickleBytes > 0) {
            tricklers_.emplace_back([this, connection, reply] {
                trickle(connection, *reply);
                ::close(connection);
            });
            continue;
        }
        if (reply) answer(connection, *reply);
        ::close(connection);
    }
}

const LoopbackServer::Answer* LoopbackServer::request(int connection) {
    static const Answer kNotFound{404, "not found"};
    std::string request;
    char buffer[4096];
    // Reads until the blank line that ends the headers or until 64 KiB; 2 s of silence or a closed
    // connection gives null.
    while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536) {
        pollfd readable{connection, POLLIN, 0};
        if (::poll(&readable, 1, 2000) <= 0) return nullptr;
        const auto n = ::recv(connection, buffer, sizeof buffer, 0);
        if (n <= 0) return nullptr;
        request.append(buffer, static_cast<std::size_t>(n));
    }
    // "GET /path HTTP/1.1"
    const auto first = request.find(' ');
    const auto second = request.find(' ', first + 1);
    // The path includes any query, so "GET /a?b HTTP/1.1" matches only the key "/a?b"; a line
    // without two spaces gives "", which gets 404 unless "" is a key.
    const std::string path = first == std::string::npos || second == std::string::npos ? "" : request.substr(first + 1, second - first - 1);
    const auto found = answers_.find(path);
    ++requests_;
    return found != answers_.end() ? &found->second : &kNotFound;
}

void LoopbackServer::answer(int connection, const Answer& reply) {
    const std::string response = answerHead(reply) + reply.body;
    // send may take only part of the buffer, hence the loop; MSG_NOSIGNAL turns a closed peer into
    // an error instead of SIGPIPE.
    for (std::size_t sent = 0; sent < response.size();) {
        const auto n = ::send(connection, response.data() + sent, response.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return;
        sent += static_cast<std::size_t>(n);
    }
}

void LoopbackServer::trickle(int connection, const Answer& reply) {
    const int now = ++trickling_;
    // Raises the peak to now unless another trickler has already stored more; a failed exchange
    // reloads most.
    for (int most = mostTrickling_.load(); now > most && !mostTrickling_.compare_exchange_weak(most, now);) {
    }
    const std::string head = answerHead(reply);
    bool sent = ::send(connection, head.data(), head.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(head.size());
    // Seconds become milliseconds for poll: 0.25 gives 250.
    const int pause = static_cast<int>(reply.trickleSeconds * 1000);
    for (std::size_t at = 0; sent && at < reply.body.size() && !stop_; at += reply.trickleBytes) {
        const std::size_t n = std::min(reply.trickleBytes, reply.body.size() - at);
        sent = ::send(connection, reply.body.data() + at, n, MSG_NOSIGNAL) == static_cast<ssize_t>(n);
        // Waits for the next piece, watching for the client to hang up.
        pollfd hangup{connection, POLLRDHUP, 0};
        // The poll is the pause: it returns early only when the client hangs up or errs, which
        // ends the answer. It also waits after the last piece.
        if (sent && ::poll(&hangup, 1, pause) > 0) sent = false;
    }
    if (!sent) ++abandoned_;
    --trickling_;
}

}  // namespace kivo::test
