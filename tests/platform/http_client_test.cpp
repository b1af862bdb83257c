// The OS's HTTP client (libcurl natively, WinHTTP under Wine) against a loopback server.
#include "platform/http_client.h"
#include "support/fake_http_server.h"

#include <array>
#include <gtest/gtest.h>
#include <optional>
#include <regex>
#include <thread>

namespace baulotse {
namespace {

using testing::FakeHttpServer;
using testing::FakeResponse;

// Builds a body of `size` bytes that cycles through 'a' to 'z', so the tests can compare any
// result with a prefix of it; for example, pattern(28) is the alphabet followed by "ab".
std::string pattern(std::size_t size) {
    std::string out(size, '\0');
    for (std::size_t i = 0; i < size; ++i) {
        out[i] = static_cast<char>('a' + i % 26);
    }
    return out;
}

// With a limit, the client keeps at most limit + 1 bytes, so the caller can see that the body was
// longer than allowed; without a limit, it keeps the whole body.
TEST(HttpClient, ReadsAtMostOneByteBeyondTheLimit) {
    FakeHttpServer server;
    const std::string body = pattern(1 << 20);
    server.route("/small", {.status = 200, .headers = {}, .body = body.substr(0, 10)});
    server.route("/large", {.status = 200, .headers = {}, .body = body});
    auto client = newHttpClient(std::chrono::seconds(30));

    struct Case {
        const char* target;
        std::optional<std::size_t> limit;
        std::size_t expected;
    };
    // "/small" has 10 bytes, so limits 10 and 9 (9 + 1 = 10) and no limit all keep 10. For
    // "/large", limit 100 keeps 101, limit 0 keeps 1, and no limit keeps the full 1 << 20 bytes.
    const std::array cases{
        Case{"/small", 10, 10},   Case{"/small", 9, 10}, Case{"/small", std::nullopt, 10},
        Case{"/large", 100, 101}, Case{"/large", 0, 1},  Case{"/large", std::nullopt, body.size()},
    };
    for (const auto& [target, limit, expected] : cases) {
        std::string seen; // what the piece observer was shown: exactly the kept bytes
        auto response =
            client->get(Context::background(), {.url = server.url(target),
                                                .headers = {},
                                                .limit = limit,
                                                .onBodyPiece = [&seen](std::string_view piece) {
                                                    seen.append(piece);
                                                }});
        ASSERT_TRUE(response) << target << ": " << response.error().message();
        EXPECT_EQ(response->status, 200);
        EXPECT_EQ(response->body, body.substr(0, expected))
            << target << " limit " << (limit ? std::to_string(*limit) : "none");
        // The observer must have been shown the same bytes that ended up in the body, and no bytes
        // read beyond what was kept.
        EXPECT_EQ(seen, response->body) << target;
    }
}

// A 302 is returned as the answer itself; the client must not follow Location, and the zero hit
// count on "/target" after both modes shows this.
TEST(HttpClient, RedirectIsTheAnswerAndItsTargetIsNeverContacted) {
    FakeHttpServer server;
    server.route(
        "/moved",
        {.status = 302, .headers = {{"Location", server.url("/target")}}, .body = "moved"});
    server.route("/target", {.status = 200, .headers = {}, .body = "target"});
    auto client = newHttpClient(std::chrono::seconds(30));

    // With ReadBody::onlyOn200, the 302's body is not read and comes back empty; with
    // ReadBody::always, it is "moved".
    for (ReadBody mode : {ReadBody::always, ReadBody::onlyOn200}) {
        auto response = client->get(
            Context::background(),
            {.url = server.url("/moved"), .headers = {}, .limit = std::nullopt, .readBody = mode});
        ASSERT_TRUE(response) << response.error().message();
        EXPECT_EQ(response->status, 302);
        // The header lookup ignores case: the server sent "Location" and the test asks for
        // "location".
        EXPECT_EQ(response->header("location"), server.url("/target"));
        EXPECT_EQ(response->body, mode == ReadBody::always ? "moved" : "");
    }
    EXPECT_EQ(server.hits("/target"), 0u);
}

TEST(HttpClient, SendsTheGivenHeadersOnce) {
    FakeHttpServer server;
    server.route("/h", {.status = 200, .headers = {{"X-Answer", " 42 "}}, .body = "ok"});
    auto client = newHttpClient(std::chrono::seconds(30));
    auto response =
        client->get(Context::background(),
                    {.url = server.url("/h"),
                     .headers = {{"Cache-Control", "no-cache"}, {"User-Agent", "Baulotse/9.8.7"}},
                     .limit = std::nullopt});
    ASSERT_TRUE(response) << response.error().message();
    EXPECT_EQ(response->header("x-answer"), "42");
    // A header the response lacks reads as the empty string, not as an error.
    EXPECT_EQ(response->header("X-Missing"), "");

    // Exactly one request must have arrived, carrying each given header once, so the client added
    // no second User-Agent or Cache-Control of its own.
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].target, "/h");
    EXPECT_EQ(requests[0].headerCount("User-Agent"), 1u);
    EXPECT_EQ(requests[0].header("User-Agent"), "Baulotse/9.8.7");
    EXPECT_EQ(requests[0].headerCount("Cache-Control"), 1u);
    EXPECT_EQ(requests[0].header("Cache-Control"), "no-cache");
}

TEST(HttpClient, ReportsAFailedConnection) {
    std::string url;
    {
        FakeHttpServer gone;
        url = gone.url("/nothing");
    }
    auto client = newHttpClient(std::chrono::seconds(30));
    auto response = client->get(Context::background(), {.url = url, .headers = {}, .limit = {}});
    ASSERT_FALSE(response);
    const std::string& message = response.error().message();
    EXPECT_TRUE(message.starts_with("GET " + url + ": ")) << message;
    // The system's words for the failure, not only its number.
    EXPECT_FALSE(std::regex_search(message, std::regex(R"(: \(?[0-9]+\)?$)"))) << message;
    // Requires three words in a row (four or more letters, then two lowercase words), as a rough
    // check that the cause is a readable sentence.
    EXPECT_TRUE(std::regex_search(message, std::regex(R"([A-Za-z]{4,} [a-z]{2,} [a-z]{2,})")))
        << message;
}

// A body that trickles in for minutes: the request must end with its context or its limit.
FakeResponse trickle() {
    return {.status = 200,
            .headers = {},
            .body = pattern(4096),
            .chunk = 16,
            .pause = std::chrono::milliseconds(100),
            .announced = 0};
}

// Three ways a slow request can end, each with its own message: its context is canceled, its
// context's deadline passes, or the client's own time limit given to newHttpClient runs out.
TEST(HttpClient, EndsWithItsContextOrItsTimeLimit) {
    FakeHttpServer server;
    server.route("/slow", trickle());

    {
        auto client = newHttpClient(std::chrono::seconds(30));
        Context ctx = Context::background().withCancel();
        std::thread canceller([&] {
            // Waits until the server has seen the request, then 300 ms more, so the cancel arrives
            // while the body is still trickling in rather than before anything was sent.
            while (server.hits("/slow") == 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            ctx.cancel();
        });
        auto response = client->get(ctx, {.url = server.url("/slow"), .headers = {}, .limit = {}});
        // Joined before the asserts so that the thread, which captures ctx and server by
        // reference, never outlives them.
        canceller.join();
        ASSERT_FALSE(response);
        EXPECT_EQ(response.error().message(), "GET " + server.url("/slow") + ": context canceled");
    }
    {
        auto client = newHttpClient(std::chrono::seconds(30));
        // The 500 ms deadline is far below the client's 30 s limit, so the context ends the
        // request first.
        Context ctx = Context::background().withTimeout(std::chrono::milliseconds(500));
        auto response = client->get(ctx, {.url = server.url("/slow"), .headers = {}, .limit = {}});
        ASSERT_FALSE(response);
        EXPECT_EQ(response.error().message(),
                  "GET " + server.url("/slow") + ": context deadline exceeded");
    }
    {
        // This context never ends, so the client's 1 s limit applies; the message states that
        // limit in whole seconds.
        auto client = newHttpClient(std::chrono::seconds(1));
        auto response = client->get(Context::background(),
                                    {.url = server.url("/slow"), .headers = {}, .limit = {}});
        ASSERT_FALSE(response);
        EXPECT_EQ(response.error().message(),
                  "GET " + server.url("/slow") + ": timed out after 1 s");
    }
}

// A context canceled before the call makes get fail without connecting, so the server records no
// hit for "/x".
TEST(HttpClient, EndedContextSendsNothing) {
    FakeHttpServer server;
    server.route("/x", {.status = 200, .headers = {}, .body = "x"});
    auto client = newHttpClient(std::chrono::seconds(30));
    Context ctx = Context::background().withCancel();
    ctx.cancel();
    auto response = client->get(ctx, {.url = server.url("/x"), .headers = {}, .limit = {}});
    ASSERT_FALSE(response);
    EXPECT_EQ(response.error().message(), "GET " + server.url("/x") + ": context canceled");
    EXPECT_EQ(server.hits("/x"), 0u);
}

} // namespace
} // namespace baulotse
