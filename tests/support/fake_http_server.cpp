/*
 * Serves canned HTTP answers on loopback for tests. The constructor binds a port chosen by the
 * system and starts an accept thread; each accepted socket gets a thread of its own that reads one
 * request, records it, looks its exact target up in the route table, writes the answer and closes.
 * The route table, the record of requests and the list of connection threads share one mutex with
 * the public accessors. Destruction sets `stopping`, wakes the blocked accept, then joins the
 * accept thread and every connection thread. Sending in pieces checks `stopping` between pieces,
 * so slow answers end early.
 */
#include "support/fake_http_server.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/status.hpp>
#include <stdexcept>

namespace baulotse::testing {

namespace asio = boost::asio;
namespace http = boost::beast::http;
using tcp = asio::ip::tcp;

namespace {

// Lowers ASCII letters only; every other byte stays as it is.
std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return out;
}

} // namespace

// Scans in received order and lowers both names each time, so "content-type" matches
// "Content-Type".
std::string FakeRequest::header(std::string_view name) const {
    for (const auto& [key, value] : headers) {
        if (lower(key) == lower(name)) {
            return value;
        }
    }
    return {};
}

// Counts every match, so a test can see a header that was sent twice.
std::size_t FakeRequest::headerCount(std::string_view name) const {
    std::size_t count = 0;
    for (const auto& entry : headers) {
        count += lower(entry.first) == lower(name) ? 1 : 0;
    }
    return count;
}

// The threads use Impl through a raw pointer; the destructor joins them all before impl_ is
// destroyed.
struct FakeHttpServer::Impl {
    asio::io_context io;
    tcp::acceptor acceptor{io};
    // Atomic because the accept and connection threads read it without the mutex.
    std::atomic<bool> stopping{false};
    std::thread acceptThread;

    mutable std::mutex mu;
    std::map<std::string, FakeResponse, std::less<>> routes;
    std::vector<FakeRequest> received;
    // Kept instead of detached so the destructor can join each one.
    std::vector<std::thread> connections;

    // Accept errors are skipped and accepting goes on. Once `stopping` is set, the next returning
    // accept, normally the destructor's wake connection, ends the loop and drops that socket.
    void acceptLoop() {
        for (;;) {
            tcp::socket socket(io);
            boost::system::error_code ec;
            acceptor.accept(socket, ec);
            if (stopping) {
                return;
            }
            if (ec) {
                continue;
            }
            std::lock_guard lock(mu);
            // The socket moves into the thread's lambda; `mutable` lets serve take it out again.
            connections.emplace_back(
                [this, s = std::move(socket)]() mutable { serve(std::move(s)); });
        }
    }

    /// Sleeps up to `pause`, returning early (false) when the server stops.
    bool waitFor(std::chrono::milliseconds pause) const {
        // Checks every 5 ms, so destruction interrupts a long pause within a few milliseconds.
        auto until = std::chrono::steady_clock::now() + pause;
        while (std::chrono::steady_clock::now() < until) {
            if (stopping) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return !stopping;
    }

    void serve(tcp::socket socket) {
        boost::beast::flat_buffer buffer;
        http::request<http::empty_body> request;
        boost::system::error_code ec;
        // A failed read, such as a client that closes early, ends the connection without recording
        // anything.
        http::read(socket, buffer, request, ec);
        if (ec) {
            return;
        }
        FakeRequest seen{.method = std::string(request.method_string()),
                         .target = std::string(request.target()),
                         .headers = {}};
        for (const auto& field : request) {
            seen.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
        }
        // The request is recorded before the lookup, so requests for unrouted targets still appear
        // in requests() and hits().
        FakeResponse answer{.status = 404, .headers = {}, .body = "not found\n"};
        {
            std::lock_guard lock(mu);
            received.push_back(seen);
            if (auto found = routes.find(seen.target); found != routes.end()) {
                // The answer is copied under the lock, so a later route() does not change an
                // answer already in progress.
                answer = found->second;
            }
        }

        // `announced` can exceed the body: with a 10-byte body and announced = 20, the client
        // waits for 10 more bytes until the connection closes.
        const std::size_t announced = answer.announced != 0 ? answer.announced : answer.body.size();
        // The reason phrase comes from Beast's status table. Content-Length and Connection: close
        // always come before the route's own headers.
        std::string head =
            "HTTP/1.1 " + std::to_string(answer.status) + " " +
            std::string(http::obsolete_reason(static_cast<http::status>(answer.status))) +
            "\r\nContent-Length: " + std::to_string(announced) + "\r\nConnection: close\r\n";
        for (const auto& [name, value] : answer.headers) {
            head += name + ": " + value + "\r\n";
        }
        head += "\r\n";
        // Without `chunk`, head and body go out in one write.
        if (answer.chunk == 0) {
            asio::write(socket, asio::buffer(head + answer.body), ec);
        } else {
            asio::write(socket, asio::buffer(head), ec);
            // A 10-byte body with chunk = 4 is written as 4, 4 and 2 bytes, with a pause after
            // each, the last one included. Sending stops on a write error or when `stopping` is
            // set.
            for (std::size_t at = 0; !ec && at < answer.body.size(); at += answer.chunk) {
                std::size_t n = std::min(answer.chunk, answer.body.size() - at);
                asio::write(socket, asio::buffer(answer.body.data() + at, n), ec);
                if (!ec && !waitFor(answer.pause)) {
                    break;
                }
            }
        }
        // The whole request has been read, so closing sends no reset that could cost the
        // client the end of the answer.
        socket.shutdown(tcp::socket::shutdown_send, ec);
        socket.close(ec);
    }
};

FakeHttpServer::FakeHttpServer() : impl_(std::make_unique<Impl>()) {
    // Port 0 lets the system pick one; it is read back after listen, so url() works before any
    // request arrives.
    tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), 0);
    impl_->acceptor.open(endpoint.protocol());
    impl_->acceptor.bind(endpoint);
    impl_->acceptor.listen();
    port_ = impl_->acceptor.local_endpoint().port();
    // The thread captures the Impl pointer, not `this`.
    impl_->acceptThread = std::thread([impl = impl_.get()] { impl->acceptLoop(); });
}

FakeHttpServer::~FakeHttpServer() {
    // Set before the wake connection, so the accept loop sees it as soon as accept returns.
    impl_->stopping = true;
    // A connection of our own wakes the blocked accept so that its loop sees `stopping`.
    {
        boost::system::error_code ec;
        tcp::socket wake(impl_->io);
        // A failed connect is ignored.
        wake.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port_), ec);
        impl_->acceptThread.join();
        wake.close(ec);
    }
    // Swapped under the lock and joined outside it: serve locks `mu` itself, so joining while
    // holding it could block forever. The accept thread has ended, so no new thread joins the
    // list.
    std::vector<std::thread> connections;
    {
        std::lock_guard lock(impl_->mu);
        connections.swap(impl_->connections);
    }
    for (std::thread& t : connections) {
        t.join();
    }
}

// Locked because connection threads read `routes` while answering.
void FakeHttpServer::route(const std::string& target, FakeResponse response) {
    std::lock_guard lock(impl_->mu);
    impl_->routes[target] = std::move(response);
}

std::string FakeHttpServer::url(std::string_view path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

// Returns a copy, so the caller can go through it without the lock.
std::vector<FakeRequest> FakeHttpServer::requests() const {
    std::lock_guard lock(impl_->mu);
    return impl_->received;
}

// Compares the whole target, path and query, exactly.
std::size_t FakeHttpServer::hits(std::string_view target) const {
    std::lock_guard lock(impl_->mu);
    std::size_t count = 0;
    for (const FakeRequest& r : impl_->received) {
        count += r.target == target ? 1 : 0;
    }
    return count;
}

} // namespace baulotse::testing
