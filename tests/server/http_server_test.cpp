// The loopback server's own life cycle: what stopping it does to open connections.
#include "server/http_server.h"

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <condition_variable>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <thread>

namespace baulotse {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using namespace std::chrono_literals;

struct ReadEnd {
    std::size_t bytes = 0;
    beast::error_code end;
};

/// Reads from `stream` until the server ends the connection (or 20 seconds pass).
ReadEnd readToEnd(beast::tcp_stream& stream, asio::io_context& ioc) {
    stream.expires_after(20s);
    ReadEnd result;
    char chunk[1024];
    while (!result.end) {
        stream.async_read_some(asio::buffer(chunk), [&](beast::error_code ec, std::size_t n) {
            result.end = ec;
            result.bytes += n;
        });
        ioc.restart();
        ioc.run();
    }
    return result;
}

TEST(HttpServerTest, StoppingEndsOpenConnectionsAndJoinsTheirThreads) {
    auto listening = HttpServer::listenLoopback();
    ASSERT_TRUE(listening) << listening.error().message();
    HttpServer& server = **listening;
    const auto port = static_cast<unsigned short>(
        std::stoi(server.address().substr(server.address().find(':') + 1)));

    // The handler holds `alive`; once every connection thread is joined and its connection
    // let go of, nothing holds it any more.
    auto alive = std::make_shared<int>(0);
    std::weak_ptr<int> handlerHeld = alive;
    std::mutex mu;
    std::condition_variable cv;
    bool slowEntered = false;
    bool slowCancelled = false;
    HttpHandler handler{
        .handle =
            [alive, &mu, &cv, &slowEntered, &slowCancelled](const HttpServerRequest& request,
                                                            const Context& connection) {
                HttpServerResponse response;
                if (request.target == "/slow") {
                    std::unique_lock lock(mu);
                    slowEntered = true;
                    cv.notify_all();
                    // Context::sleepFor wakes when the context ends.
                    lock.unlock();
                    bool fullTime = connection.sleepFor(30s);
                    lock.lock();
                    slowCancelled = !fullTime;
                }
                response.body = "ok";
                return response;
            },
        .watchConnection =
            [](const HttpServerRequest& request) { return request.target == "/slow"; },
        .refuse = {},
    };
    alive.reset();
    std::thread serving([&] { server.serve(std::move(handler)); });

    // One client keeps its connection alive after an answer and sends nothing more; another
    // waits for an answer that takes long.
    asio::io_context ioc;
    beast::tcp_stream idle(ioc);
    idle.connect({asio::ip::make_address_v4("127.0.0.1"), port});
    http::request<http::empty_body> get{http::verb::get, "/", 11};
    get.set(http::field::host, server.address());
    http::write(idle, get);
    beast::flat_buffer buffer;
    http::response<http::string_body> answer;
    http::read(idle, buffer, answer);
    ASSERT_EQ(answer.body(), "ok");
    ASSERT_TRUE(answer.keep_alive());

    beast::tcp_stream waiting(ioc);
    waiting.connect({asio::ip::make_address_v4("127.0.0.1"), port});
    get.target("/slow");
    http::write(waiting, get);
    {
        std::unique_lock lock(mu);
        ASSERT_TRUE(cv.wait_for(lock, 20s, [&] { return slowEntered; }));
    }

    const auto start = std::chrono::steady_clock::now();
    server.close();
    serving.join();
    const auto stopped = std::chrono::steady_clock::now() - start;
    // Far below the 60 s an idle connection may wait and the 30 s of the slow request.
    EXPECT_LT(stopped, 10s);
    EXPECT_TRUE(handlerHeld.expired()) << "a connection outlived the server's stop";
    {
        std::lock_guard lock(mu);
        EXPECT_TRUE(slowCancelled);
    }

    // Both connections were closed by the server in order (the slow request may or may not
    // have got its answer out first); the idle one without a further byte.
    ReadEnd idleEnd = readToEnd(idle, ioc);
    EXPECT_EQ(idleEnd.end, asio::error::eof) << idleEnd.end.message();
    EXPECT_EQ(idleEnd.bytes, 0u);
    ReadEnd waitingEnd = readToEnd(waiting, ioc);
    EXPECT_EQ(waitingEnd.end, asio::error::eof) << waitingEnd.end.message();
}

} // namespace
} // namespace baulotse
