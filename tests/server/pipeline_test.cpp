// The request pipeline through real HTTP: gate, security headers, router, page files,
// token checks, the one-action lock and the API envelope.
#include "base/text.h"
#include "server/endpoints.h"
#include "server/pipeline.h"
#include "support/temp_dir.h"
#include "support/test_server.h"

#include <array>
#include <atomic>
#include <boost/asio.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <future>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>

namespace baulotse {
namespace {

using test::HttpCall;
using test::httpRequest;
using test::TestServer;
using namespace std::chrono_literals;

/// A gate that opens once, for endpoints that must stay busy while the test looks around.
struct Gate {
    std::mutex mu;
    std::condition_variable cv;
    bool entered = false;
    bool open = false;

    // Marks the gate as entered and wakes waitEntered, then blocks until release() is called, the
    // context ends, or 20 seconds pass. The wait returns without saying which of these ended it,
    // so callers read ctx.done() themselves.
    void enterAndWait(const Context& ctx) {
        // The callback is registered before mu is locked. If stop was already requested,
        // std::stop_callback runs it at once in this thread, and its lock on the non-recursive mu
        // would then deadlock. Because `wake` is declared first, it is destroyed after `lock`, so
        // its destructor never waits on a running callback while this thread still holds mu.
        std::stop_callback wake(ctx.token(), [this] {
            std::lock_guard lock(mu);
            cv.notify_all();
        });
        std::unique_lock lock(mu);
        entered = true;
        cv.notify_all();
        // The stop callback notifies under mu, so a cancel cannot slip in between the predicate
        // check and the wait. The 20-second cap keeps a broken test from hanging forever.
        cv.wait_for(lock, 20s, [&] { return open || ctx.done(); });
    }
    // Blocks the test thread until some endpoint has called enterAndWait, for at most 20 seconds.
    // `entered` is never reset, so one Gate serves one busy endpoint per test.
    void waitEntered() {
        std::unique_lock lock(mu);
        cv.wait_for(lock, 20s, [&] { return entered; });
    }
    // Sets `open` under mu so that a waiter checking its predicate sees it; once opened, the gate
    // stays open for the rest of the test.
    void release() {
        std::lock_guard lock(mu);
        open = true;
        cv.notify_all();
    }
};

// Each test gets a fresh temporary folder, app, gate and route table. The routes go to TestServer
// by pointer, so a test may edit them before it constructs the server.
class PipelineTest : public ::testing::Test {
protected:
    test::TempDir dir;
    // makeTestApp reads dir.path(), which is valid only because dir is declared, and so
    // initialised, before app.
    std::unique_ptr<App> app = test::makeTestApp(dir.path());
    Gate gate;
    // Set by /api/slow after its gate wait: true when the wait ended because its context was done
    // rather than released.
    std::atomic<bool> cancelSeen{false};
    std::vector<Route> routes = makeRoutes();
    // The follow-up of /api/then: whether the test had its answer by the time it ran.
    std::promise<void> answered;
    // Each promise can be set only once, so /api/then may be called at most once per fixture.
    std::promise<bool> followedUp;

    using Reply = Result<boost::json::value>;

    // Builds an API route with no file and no content type, the shape shared by every route except
    // the page "/".
    static Route apiRoute(std::string_view method, std::string_view path, bool exclusive,
                          ApiHandler body) {
        return {.method = method,
                .path = path,
                .kind = Route::Kind::api,
                .file = {},
                .contentType = {},
                .exclusive = exclusive,
                .body = std::move(body)};
    }

    // routes[0] must stay the page "/", because the start-address test puts its onStart hook
    // there. The lambdas capture `this`, so the table is only valid while the fixture lives.
    std::vector<Route> makeRoutes() {
        return {
            {.method = "GET",
             .path = "/",
             .kind = Route::Kind::staticFile,
             .file = "index.html",
             .contentType = "text/html; charset=utf-8",
             .exclusive = false,
             .body = {}},
            apiRoute("GET", "/api/ping", false, apiPing),
            apiRoute("POST", "/api/slow", true,
                     [this](App&, const Context& ctx, const ApiRequest&) -> Reply {
                         // Holds the exclusive lock while blocked, which lets tests probe other
                         // requests during a running action.
                         gate.enterAndWait(ctx);
                         // Read after the wait, so it records whether the context had ended rather
                         // than whether the gate was opened.
                         cancelSeen = ctx.done();
                         return boost::json::value("done");
                     }),
            apiRoute("POST", "/api/other", true,
                     [](App&, const Context&, const ApiRequest&) -> Reply { return nullptr; }),
            apiRoute("POST", "/api/user-error", false,
                     [](App&, const Context&, const ApiRequest&) -> Reply {
                         // The wrap text becomes a prefix: the test expects the body "Anlegen: Der
                         // Name ist vergeben." with status 400.
                         return fail(Error::user("Der Name ist vergeben.").wrap("Anlegen"));
                     }),
            apiRoute("POST", "/api/tech-error", false,
                     [](App&, const Context&, const ApiRequest&) -> Reply {
                         // A system error for the operation "open x"; the tests expect it behind
                         // the prefix "Technischer Fehler: ", followed by text from the error
                         // code.
                         return fail(Error::system(
                             "open x", std::make_error_code(std::errc::permission_denied)));
                     }),
            apiRoute("POST", "/api/then", true,
                     [this](App&, const Context&, const ApiRequest& request) -> Reply {
                         // The hook waits up to 20 seconds for the test to fulfil `answered`,
                         // which the test does only after server.call has returned. A hook that
                         // ran before the answer went out would keep the client waiting, time out,
                         // and report false.
                         request.afterAnswer = [this] {
                             auto answer = answered.get_future();
                             followedUp.set_value(answer.wait_for(std::chrono::seconds(20)) ==
                                                  std::future_status::ready);
                         };
                         return boost::json::value("sent");
                     }),
            apiRoute("POST", "/api/echo", false,
                     [](App&, const Context&, const ApiRequest& request) -> Reply {
                         // Any decode failure is passed through unchanged. On success the endpoint
                         // echoes "parent|name": {"parent":"/p","name":"seite"} gives "/p|seite".
                         auto shape = decode<CreateRequest>(request);
                         if (!shape) {
                             return fail(shape.error());
                         }
                         return boost::json::value(shape->parent + "|" + shape->name);
                     }),
        };
    }
};

// Even with the right token, every Host other than the app's own address gets 403. This covers
// localhost with the right port, the bare IP, a wrong port, an empty Host and IPv6 loopback. The
// refusal is plain text with nosniff but without the CSP and Cache-Control that router answers
// carry.
TEST_F(PipelineTest, GateRefusesEveryOtherHostWithBarePlainText) {
    TestServer server(*app, &routes);
    const std::string port = std::to_string(server.port());
    const std::vector<std::string> hosts = {"localhost:" + port, "127.0.0.1", "127.0.0.1:1", "",
                                            "[::1]:" + port};
    for (const std::string& host : hosts) {
        SCOPED_TRACE("Host: " + host);
        auto reply = httpRequest(server.port(),
                                 {.method = "GET",
                                  .target = "/api/ping",
                                  .headers = {{"Host", host}, {"X-Baulotse-Token", app->token}},
                                  .body = {}});
        EXPECT_EQ(reply.status, 403);
        EXPECT_EQ(reply.body, "forbidden\n");
        EXPECT_EQ(reply.header("Content-Type"), "text/plain; charset=utf-8");
        EXPECT_EQ(reply.header("X-Content-Type-Options"), "nosniff");
        EXPECT_EQ(reply.header("Content-Security-Policy"), "");
        EXPECT_EQ(reply.header("Cache-Control"), "");
    }
}

// Page, API answer, unknown path (404) and wrong method (405) all carry the same five security
// headers.
TEST_F(PipelineTest, SecurityHeadersOnPagesApiAndRouterAnswers) {
    TestServer server(*app, &routes);
    for (auto [method, target, status] : {std::tuple{"GET", "/", 200},
                                          {"GET", "/api/ping", 200},
                                          {"GET", "/nothing", 404},
                                          {"POST", "/api/ping", 405}}) {
        SCOPED_TRACE(target);
        auto reply = server.call(method, target);
        EXPECT_EQ(reply.status, status);
        EXPECT_EQ(reply.header("Cache-Control"), "no-store");
        EXPECT_EQ(reply.header("X-Content-Type-Options"), "nosniff");
        EXPECT_EQ(reply.header("X-Frame-Options"), "DENY");
        EXPECT_EQ(reply.header("Referrer-Policy"), "no-referrer");
        EXPECT_EQ(
            reply.header("Content-Security-Policy"),
            "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self' data:; "
            "connect-src 'self'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'");
    }
}

// A GET route lists "GET, HEAD" in Allow, while a POST-only route lists just "POST".
TEST_F(PipelineTest, RouterAnswers404And405InPlainText) {
    TestServer server(*app, &routes);
    auto missing = server.call("GET", "/api/nothing");
    EXPECT_EQ(missing.status, 404);
    EXPECT_EQ(missing.body, "404 page not found\n");
    EXPECT_EQ(missing.header("Content-Type"), "text/plain; charset=utf-8");

    auto wrong = server.call("POST", "/api/ping", "{}");
    EXPECT_EQ(wrong.status, 405);
    EXPECT_EQ(wrong.body, "Method Not Allowed\n");
    EXPECT_EQ(wrong.header("Allow"), "GET, HEAD");
    EXPECT_EQ(wrong.header("Content-Type"), "text/plain; charset=utf-8");

    auto getOnPost = server.call("GET", "/api/echo");
    EXPECT_EQ(getOnPost.status, 405);
    EXPECT_EQ(getOnPost.header("Allow"), "POST");
}

// The page is served with no token or a wrong one, without validators. lastSeen stays at 1000, so
// page fetches never count as activity, unlike accepted API calls.
TEST_F(PipelineTest, PageNeedsNoTokenAndLeavesLastSeenAlone) {
    TestServer server(*app, &routes);
    app->lastSeen = 1000;
    for (std::string target : {"/", "/?token=wrong&x=1"}) {
        auto reply = httpRequest(server.port(),
                                 {.method = "GET", .target = target, .headers = {}, .body = {}});
        EXPECT_EQ(reply.status, 200);
        EXPECT_EQ(reply.header("Content-Type"), "text/html; charset=utf-8");
        EXPECT_NE(reply.body.find("<title>Baulotse</title>"), std::string::npos);
        EXPECT_EQ(reply.header("Last-Modified"), "");
        EXPECT_EQ(reply.header("ETag"), "");
    }
    EXPECT_EQ(app->lastSeen.load(), 1000);
}

// `starts` is static so that the captureless onStart lambda can reach it, and it is reset because
// a static outlives a single test run. Every near-miss is still served with 200 but starts
// nothing: empty token, 64 zeros, token plus one character, token not as first parameter, token
// missing its last character.
TEST_F(PipelineTest, OnlyThePageFetchedThroughTheStartAddressStartsWorkAhead) {
    static std::atomic<int> starts{0};
    starts = 0;
    // Set before TestServer is built, because the server receives the routes by pointer.
    routes[0].onStart = [](App&) {
        ++starts;
    };
    TestServer server(*app, &routes);
    const std::string token = app->token;
    for (const std::string& target : std::vector<std::string>{
             "/", "/?token=", "/?token=" + std::string(64, '0'), "/?token=" + token + "0",
             "/?x=1&token=" + token, "/?token=" + token.substr(0, 63)}) {
        SCOPED_TRACE(target);
        EXPECT_EQ(server.call("GET", target).status, 200);
        EXPECT_EQ(starts.load(), 0);
    }
    // HEAD with the exact token is served but starts nothing; only a GET does.
    EXPECT_EQ(server.call("HEAD", "/?token=" + token).status, 200);
    EXPECT_EQ(starts.load(), 0);
    EXPECT_EQ(server.call("GET", "/?token=" + token).status, 200);
    EXPECT_EQ(starts.load(), 1);
}

TEST_F(PipelineTest, HeadAndByteRangesOnPageFiles) {
    TestServer server(*app, &routes);
    auto whole = server.call("GET", "/");
    auto head = server.call("HEAD", "/");
    EXPECT_EQ(head.status, 200);
    EXPECT_EQ(head.body, "");
    EXPECT_EQ(head.header("Content-Length"), std::to_string(whole.body.size()));

    auto part = server.call("GET", "/", {}, {{"Range", "bytes=2-6"}});
    EXPECT_EQ(part.status, 206);
    EXPECT_EQ(part.body, whole.body.substr(2, 5));
    EXPECT_EQ(part.header("Content-Range"), "bytes 2-6/" + std::to_string(whole.body.size()));

    auto tail = server.call("GET", "/", {}, {{"Range", "bytes=-4"}});
    EXPECT_EQ(tail.body, whole.body.substr(whole.body.size() - 4));

    auto beyond = server.call("GET", "/", {}, {{"Range", "bytes=999999-"}});
    EXPECT_EQ(beyond.status, 416);
    EXPECT_EQ(beyond.header("Content-Range"), "bytes */" + std::to_string(whole.body.size()));
}

// Each HEAD is pipelined with a ping on one connection. If the server wrote a body after a HEAD
// answer, those bytes would be parsed as the next status line and the second read would fail. The
// cases cover the gate (Host "localhost"), a missing token, no route and a wrong method.
TEST_F(PipelineTest, HeadAnswersCarryNoBodySoAKeptAliveConnectionGoesOn) {
    namespace http = boost::beast::http;
    TestServer server(*app, &routes);
    // Connection: close makes the server end the connection after the ping, so the second read
    // ends cleanly.
    const std::string ping = "GET /api/ping HTTP/1.1\r\nHost: " + app->addr +
                             "\r\nX-Baulotse-Token: " + app->token +
                             "\r\nConnection: close\r\n\r\n";
    const std::array<std::pair<std::string, int>, 4> heads{{
        {"HEAD /api/ping HTTP/1.1\r\nHost: localhost\r\n\r\n", 403},
        {"HEAD /api/ping HTTP/1.1\r\nHost: " + app->addr + "\r\n\r\n", 403},
        {"HEAD /fehlt HTTP/1.1\r\nHost: " + app->addr + "\r\n\r\n", 404},
        {"HEAD /api/other HTTP/1.1\r\nHost: " + app->addr + "\r\n\r\n", 405},
    }};
    for (const auto& [head, status] : heads) {
        SCOPED_TRACE(head);
        boost::asio::io_context ioc;
        boost::asio::ip::tcp::socket socket(ioc);
        socket.connect({boost::asio::ip::make_address_v4("127.0.0.1"), server.port()});
        // Both requests at once: the second answer must start right after the first's headers.
        boost::asio::write(socket, boost::asio::buffer(head + ping));
        boost::beast::flat_buffer buffer;
        http::response_parser<http::string_body> first;
        first.skip(true); // an answer to HEAD has no body, whatever its Content-Length says
        http::read(socket, buffer, first);
        EXPECT_EQ(first.get().result_int(), status);
        // Guards against a trivially passing case: the HEAD answer does not simply claim a
        // zero-length body.
        EXPECT_NE(first.get()[http::field::content_length], "0");

        http::response<http::string_body> second;
        boost::beast::error_code ec;
        // The error_code overload reports a failed read as a message instead of throwing.
        http::read(socket, buffer, second, ec);
        ASSERT_FALSE(ec) << ec.message();
        EXPECT_EQ(second.result_int(), 200);
        EXPECT_EQ(second.body(), "{\"data\":\"ok\"}\n");
    }
}

// Every case resets lastSeen to 1000. Refused requests must leave it there, and accepted ones must
// move it to within 5 seconds of now.
TEST_F(PipelineTest, TokenOriginAndFetchSiteRules) {
    TestServer server(*app, &routes);
    std::string lastWrong = app->token;
    // Flips only the last character: a token ending in '0' gets '1', and any other last character
    // becomes '0', so it always differs.
    lastWrong.back() = lastWrong.back() == '0' ? '1' : '0';
    const std::string origin = "http://" + app->addr;
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> headers;
        int status;
    };
    const Case cases[] = {
        {"no token", {}, 403},
        {"last character wrong", {{"X-Baulotse-Token", lastWrong}}, 403},
        {"token too short", {{"X-Baulotse-Token", app->token.substr(1)}}, 403},
        {"right token only", {{"X-Baulotse-Token", app->token}}, 200},
        {"own origin", {{"X-Baulotse-Token", app->token}, {"Origin", origin}}, 200},
        {"empty origin", {{"X-Baulotse-Token", app->token}, {"Origin", ""}}, 200},
        {"other origin", {{"X-Baulotse-Token", app->token}, {"Origin", "http://localhost"}}, 403},
        {"same-origin", {{"X-Baulotse-Token", app->token}, {"Sec-Fetch-Site", "same-origin"}}, 200},
        {"none", {{"X-Baulotse-Token", app->token}, {"Sec-Fetch-Site", "none"}}, 200},
        {"same-site", {{"X-Baulotse-Token", app->token}, {"Sec-Fetch-Site", "same-site"}}, 403},
        {"cross-site", {{"X-Baulotse-Token", app->token}, {"Sec-Fetch-Site", "cross-site"}}, 403},
        {"upper case", {{"X-Baulotse-Token", app->token}, {"Sec-Fetch-Site", "None"}}, 403},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        app->lastSeen = 1000;
        auto reply =
            httpRequest(server.port(),
                        {.method = "GET", .target = "/api/ping", .headers = c.headers, .body = {}});
        EXPECT_EQ(reply.status, c.status);
        // Behind the gate, refusals use the JSON envelope too, unlike the gate's plain-text 403.
        EXPECT_EQ(reply.header("Content-Type"), "application/json; charset=utf-8");
        if (c.status == 403) {
            EXPECT_EQ(reply.body, "{\"error\":\"Nicht erlaubt.\"}\n");
            EXPECT_EQ(app->lastSeen.load(), 1000);
        } else {
            EXPECT_EQ(reply.body, "{\"data\":\"ok\"}\n");
            EXPECT_GE(app->lastSeen.load(), unixNow() - 5);
        }
    }
}

TEST_F(PipelineTest, ExclusiveActionRefusesASecondButNotTheOthers) {
    TestServer server(*app, &routes);
    // This call blocks in the gate until release(); waitEntered makes sure the lock is held before
    // the second request goes out.
    std::thread slow([&] { server.call("POST", "/api/slow", "{}"); });
    gate.waitEntered();

    auto second = server.call("POST", "/api/other", "{}");
    // Both routes are exclusive, so one lock covers different actions, while the non-exclusive
    // ping still passes.
    EXPECT_EQ(second.status, 409);
    EXPECT_EQ(second.body, "{\"error\":\"Bitte warten: Eine andere Aktion läuft noch.\"}\n");
    EXPECT_EQ(server.call("GET", "/api/ping").status, 200);

    gate.release();
    // Joining first ensures the slow action has answered before the lock is probed again.
    slow.join();
    // The lock is free again once the first action has answered.
    auto after = server.call("POST", "/api/other", "{}");
    EXPECT_EQ(after.status, 200);
    EXPECT_EQ(after.body, "{\"data\":null}\n");
}

TEST_F(PipelineTest, ClientClosingItsConnectionEndsTheAction) {
    TestServer server(*app, &routes);
    {
        boost::asio::io_context ioc;
        boost::asio::ip::tcp::socket socket(ioc);
        socket.connect({boost::asio::ip::make_address_v4("127.0.0.1"), server.port()});
        std::string request = "POST /api/slow HTTP/1.1\r\nHost: " + app->addr +
                              "\r\nX-Baulotse-Token: " + app->token +
                              "\r\nContent-Length: 0\r\n\r\n";
        boost::asio::write(socket, boost::asio::buffer(request));
        gate.waitEntered();
        // The gate is never released here; closing the socket is the only thing that can end the
        // wait.
        socket.close();
    }
    // The endpoint sees its context end and answers; the lock is then free.
    for (int i = 0; i < 100 && server.call("POST", "/api/other", "{}").status != 200; ++i) {
        // Polls at most 100 times, 50 ms apart (about 5 seconds), until /api/other gets 200, that
        // is, until the lock is free.
        std::this_thread::sleep_for(50ms);
    }
    // True only if the gate wait ended through the context, since release() is never called in
    // this test.
    EXPECT_TRUE(cancelSeen.load());
}

TEST_F(PipelineTest, ErrorsReachThePageInTheirOwnWordsOrBehindThePrefix) {
    TestServer server(*app, &routes);
    auto user = server.call("POST", "/api/user-error", "{}");
    EXPECT_EQ(user.status, 400);
    EXPECT_EQ(user.body, "{\"error\":\"Anlegen: Der Name ist vergeben.\"}\n");

    auto tech = server.call("POST", "/api/tech-error", "{}");
    EXPECT_EQ(tech.status, 400);
    // rfind from position 0 matches only at the start; the rest of the text comes from the
    // operating system's message and is not fixed.
    EXPECT_EQ(tech.body.rfind("{\"error\":\"Technischer Fehler: open x: ", 0), 0u) << tech.body;
}

TEST_F(PipelineTest, WhatAnActionLeavesForAfterItsAnswerRunsOnceTheAnswerIsSent) {
    TestServer server(*app, &routes);
    auto reply = server.call("POST", "/api/then", "{}");
    // Set only after the reply is in hand; the hook's verdict depends on this order.
    answered.set_value();
    EXPECT_EQ(reply.body, "{\"data\":\"sent\"}\n");
    auto ran = followedUp.get_future();
    // 30 seconds exceeds the hook's 20-second wait, so a hook that ran too early yields false
    // rather than a hang.
    ASSERT_EQ(ran.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_TRUE(ran.get()) << "the follow-up ran before the answer reached the client";
}

TEST_F(PipelineTest, DecoderThroughTheServer) {
    TestServer server(*app, &routes);
    // Text after the JSON value is accepted; only the leading object is decoded.
    auto ok = server.call("POST", "/api/echo", R"({"parent":"/p","name":"seite"} trailing)");
    EXPECT_EQ(ok.body, "{\"data\":\"/p|seite\"}\n");

    // 70002 bytes in total: a quoted run of 70000 'a'.
    std::string big = "\"" + std::string(70000, 'a') + "\"";
    auto tooBig = server.call("POST", "/api/echo", big);
    EXPECT_EQ(tooBig.status, 400);
    EXPECT_EQ(tooBig.body, "{\"error\":\"Ungültige Anfrage.\"}\n");

    auto plain =
        httpRequest(server.port(),
                    {.method = "POST",
                     .target = "/api/echo",
                     .headers = {{"X-Baulotse-Token", app->token}, {"Content-Type", "text/plain"}},
                     .body = "{}"});
    // The same valid body is refused when its Content-Type is text/plain.
    EXPECT_EQ(plain.status, 400);
}

/// What a client reads back from one exchange over a raw connection, and how reading ended.
struct RawExchange {
    // All bytes read, including those delivered with the final error.
    std::string received;
    // The error that ended reading: eof for an orderly close, another code for a reset or
    // time-out.
    boost::beast::error_code end;
};

/// Sends `bytes` as they are (then ends the send side with `halfClose`) and reads until the
/// server closes, or at most 20 seconds.
RawExchange exchangeRaw(unsigned short port, const std::string& bytes, bool halfClose) {
    // Each loop pass posts one read and runs the io_context until it completes. restart() is
    // needed because run() leaves the context stopped once it runs out of work. The expiry is set
    // once, so 20 seconds bound the whole exchange.
    boost::asio::io_context ioc;
    boost::beast::tcp_stream stream(ioc);
    stream.connect({boost::asio::ip::make_address_v4("127.0.0.1"), port});
    boost::asio::write(stream.socket(), boost::asio::buffer(bytes));
    if (halfClose) {
        // Sends end-of-stream so a server waiting for a cut-off body sees the input end instead of
        // waiting for more.
        stream.socket().shutdown(boost::asio::ip::tcp::socket::shutdown_send);
    }
    RawExchange result;
    stream.expires_after(20s);
    char chunk[4096];
    for (;;) {
        std::size_t got = 0;
        stream.async_read_some(boost::asio::buffer(chunk),
                               [&](boost::beast::error_code ec, std::size_t n) {
                                   result.end = ec;
                                   got = n;
                               });
        ioc.restart();
        ioc.run();
        // A read that ends with an error may still carry bytes, so they are appended before
        // checking `end`.
        result.received.append(chunk, got);
        if (result.end) {
            return result;
        }
    }
}

/// The value of header `name` in a raw answer's header block; empty when there is none.
std::string rawHeader(const std::string& answer, std::string_view name) {
    // Searches a lowercased copy for "\r\n" + name + ": ", which matches only at a line start and
    // never on the status line. The value is cut from the original text, so it keeps its case. For
    // example, "HTTP/1.1 400 X\r\nConnection: close\r\n\r\n" with "Connection" yields "close".
    const std::string head = answer.substr(0, answer.find("\r\n\r\n"));
    const std::string wanted = "\r\n" + asciiLower(name) + ": ";
    const std::size_t at = asciiLower(head).find(wanted);
    if (at == std::string::npos) {
        return {};
    }
    const std::size_t from = at + wanted.size();
    // The last header line has no "\r\n" inside `head`, so find returns npos and substr takes the
    // value to the end.
    return head.substr(from, head.find("\r\n", from) - from);
}

// Each malformed request must get 400, or 431 when the request line or header block exceeds the
// limit. The answer must carry Connection: close and the same security headers as a router 404,
// and the server must then close its side with a plain end of stream.
TEST_F(PipelineTest, UnreadableFramingIsAnsweredThenClosedGracefully) {
    TestServer server(*app, &routes);
    const std::string post = "POST /api/echo HTTP/1.1\r\nHost: " + app->addr +
                             "\r\nX-Baulotse-Token: " + app->token +
                             "\r\nContent-Type: application/json\r\n";
    const std::string chunked = post + "Transfer-Encoding: chunked\r\n\r\n";
    // 100 bytes over HttpServer::headerLimit, so both the long request line and the long header
    // value exceed it.
    const std::string tooLong(HttpServer::headerLimit + 100, 'a');
    struct Case {
        const char* name;
        std::string bytes;
        bool halfClose; // the client ends its send side after the request
        int status;
    };
    // "10000000000000000" is 17 hex digits, one more than fits in 64 bits. The cut-off cases
    // half-close, because otherwise the server would keep waiting for the missing bytes.
    const Case cases[] = {
        {"chunk size not hex", chunked + "zz\r\n{}\r\n0\r\n\r\n", false, 400},
        {"no line end after chunk data", chunked + "2\r\n{}0\r\n\r\n", false, 400},
        {"chunk size over 64 bits", chunked + "10000000000000000\r\n{}\r\n0\r\n\r\n", false, 400},
        {"bad chunk extension", chunked + "2;=\r\n{}\r\n0\r\n\r\n", false, 400},
        {"chunked body cut off", chunked + "2\r\n{}\r\n", true, 400},
        {"chunked, then Content-Length",
         post + "Transfer-Encoding: chunked\r\nContent-Length: 2\r\n\r\n2\r\n{}\r\n0\r\n\r\n",
         false, 400},
        {"Content-Length, then chunked",
         post + "Content-Length: 2\r\nTransfer-Encoding: chunked\r\n\r\n2\r\n{}\r\n0\r\n\r\n",
         false, 400},
        {"coding other than chunked", post + "Transfer-Encoding: gzip\r\n\r\n{}", false, 400},
        {"chunked in HTTP/1.0",
         "POST /api/echo HTTP/1.0\r\nHost: " + app->addr +
             "\r\nTransfer-Encoding: chunked\r\n\r\n2\r\n{}\r\n0\r\n\r\n",
         false, 400},
        {"Content-Length abc", post + "Content-Length: abc\r\n\r\n{}", false, 400},
        // Bytes the server never reads as a request still reach it after the answer.
        {"Content-Length abc, long body",
         post + "Content-Length: abc\r\n\r\n" + std::string(40000, 'x'), false, 400},
        {"Content-Length -1", post + "Content-Length: -1\r\n\r\n{}", false, 400},
        {"two Content-Lengths", post + "Content-Length: 2\r\nContent-Length: 3\r\n\r\n{} ", false,
         400},
        {"body shorter than Content-Length", post + "Content-Length: 10\r\n\r\n{}", true, 400},
        {"no HTTP version", "GET /\r\nHost: " + app->addr + "\r\n\r\n", false, 400},
        {"request line over the limit",
         "GET /" + tooLong + " HTTP/1.1\r\nHost: " + app->addr + "\r\n\r\n", false, 431},
        {"header block over the limit",
         "GET / HTTP/1.1\r\nHost: " + app->addr + "\r\nX-Filler: " + tooLong + "\r\n\r\n", false,
         431},
    };
    // The answers carry the security headers the router's answers carry.
    const auto routed = server.call("GET", "/nothing");
    // The EXPECT_NE below ensures these names are present on the router answer, so a match is
    // never just empty equals empty.
    const std::array<const char*, 5> securityHeaders = {"Cache-Control", "X-Content-Type-Options",
                                                        "X-Frame-Options", "Referrer-Policy",
                                                        "Content-Security-Policy"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RawExchange got = exchangeRaw(server.port(), c.bytes, c.halfClose);
        // For example, "HTTP/1.1 431 ". The trailing space keeps 400 from matching something like
        // 4000.
        const std::string statusLine = "HTTP/1.1 " + std::to_string(c.status) + " ";
        EXPECT_EQ(got.received.substr(0, statusLine.size()), statusLine) << got.received;
        EXPECT_EQ(rawHeader(got.received, "Connection"), "close");
        for (const char* name : securityHeaders) {
            EXPECT_NE(routed.header(name), "");
            EXPECT_EQ(rawHeader(got.received, name), routed.header(name)) << name;
        }
        // The server closes its side in order: end of stream, no reset, no time-out.
        EXPECT_EQ(got.end, boost::asio::error::eof) << got.end.message();
    }

    // A well-formed chunked body reaches the endpoint over the same kind of connection.
    RawExchange good =
        exchangeRaw(server.port(),
                    post + "Transfer-Encoding: chunked\r\nConnection: close\r\n\r\n"
                           "f\r\n{\"parent\":\"/p\",\r\nb\r\n\"name\":\"s\"}\r\n0\r\n\r\n",
                    false);
    // Chunk sizes are hex: "f" is the 15 bytes {"parent":"/p", and "b" is the 11 bytes
    // "name":"s"}, which together decode to /p and s. "HTTP/1.1 200 " is 13 characters.
    EXPECT_EQ(good.received.substr(0, 13), "HTTP/1.1 200 ") << good.received;
    EXPECT_NE(good.received.find("{\"data\":\"/p|s\"}"), std::string::npos) << good.received;
    EXPECT_EQ(good.end, boost::asio::error::eof) << good.end.message();
}

} // namespace
} // namespace baulotse
