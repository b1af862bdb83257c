#pragma once
/// A small HTTP/1.1 server on 127.0.0.1 for tests: answers from a table of canned responses,
/// records every request it receives, and can send a body slowly. Runs on its own threads
/// (one per connection, each connection answers one request and closes); stops and joins
/// them when destroyed. Works on Linux and under Wine.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace baulotse::testing {

/// A request as the server received it.
struct FakeRequest {
    std::string method;
    std::string target;                                       ///< path and query, as sent
    std::vector<std::pair<std::string, std::string>> headers; ///< in the order received
    /// The value of the first header named `name` (letter case ignored); empty if none.
    [[nodiscard]] std::string header(std::string_view name) const;
    /// How many headers are named `name` (letter case ignored).
    [[nodiscard]] std::size_t headerCount(std::string_view name) const;
};

/// A canned answer.
struct FakeResponse {
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers; ///< besides Content-Length
    std::string body;
    /// When set, the body is sent in pieces of `chunk` bytes with `pause` after each, and
    /// the Content-Length header announces `announced` bytes (defaults to the body's size).
    /// The server stops sending when the client goes away or the server is destroyed.
    std::size_t chunk = 0;
    std::chrono::milliseconds pause{0};
    std::size_t announced = 0;
};

class FakeHttpServer {
public:
    /// Starts listening on 127.0.0.1 with a port chosen by the system.
    FakeHttpServer();
    ~FakeHttpServer();
    FakeHttpServer(const FakeHttpServer&) = delete;
    FakeHttpServer& operator=(const FakeHttpServer&) = delete;

    /// Answers requests for `target` (exact path and query) with `response`; replaces an
    /// earlier answer for the same target. Unknown targets get 404.
    void route(const std::string& target, FakeResponse response);

    /// "http://127.0.0.1:<port>" followed by `path`.
    [[nodiscard]] std::string url(std::string_view path = "/") const;
    /// The port listened on.
    [[nodiscard]] std::uint16_t port() const { return port_; }

    /// Every request received so far, in order of arrival.
    [[nodiscard]] std::vector<FakeRequest> requests() const;
    /// How many requests for `target` arrived.
    [[nodiscard]] std::size_t hits(std::string_view target) const;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
    std::uint16_t port_ = 0;
};

} // namespace baulotse::testing
