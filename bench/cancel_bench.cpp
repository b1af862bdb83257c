// Prints how quickly a stopped action answers: the real program (the development launcher
// in its own process) creates a project from a template that arrives over a slow line, and
// the time from sending POST /api/cancel to the creation's answer "Abgebrochen." is taken,
// over several runs. Figures only: nothing here fails on timing.
#include "base/text.h"
#include "compass.h"
#include "support/dev_program.h"
#include "support/fake_http_server.h"
#include "support/signed_manifest.h"
#include "support/temp_dir.h"

#include <algorithm>
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <future>
#include <string>
#include <thread>
#include <vector>

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using baulotse::bench::Clock;
using namespace baulotse;

namespace {

struct Answer {
    int status = 0;
    std::string body;
    Clock::time_point at;
};

/// One API request on a new connection.
Answer call(const test::StartAddress& to, http::verb method, const std::string& path,
            const std::string& body = {}) {
    asio::io_context ioc;
    beast::tcp_stream stream(ioc);
    stream.connect({asio::ip::make_address_v4("127.0.0.1"), to.port});
    http::request<http::string_body> request(method, path, 11);
    request.set(http::field::host, "127.0.0.1:" + std::to_string(to.port));
    request.set("X-Baulotse-Token", to.token);
    if (!body.empty()) {
        request.set(http::field::content_type, "application/json");
    }
    request.body() = body;
    request.prepare_payload();
    http::write(stream, request);
    beast::flat_buffer buffer;
    http::response<http::string_body> response;
    http::read(stream, buffer, response);
    return {.status = static_cast<int>(response.result_int()),
            .body = response.body(),
            .at = Clock::now()};
}

} // namespace

int main() {
    test::TempDir dir;
    std::filesystem::create_directories(dir / "home");
    std::filesystem::create_directories(dir / "bin");
    std::filesystem::create_directories(dir / "Orte");

    // A 4 MB template sent in 16 KiB pieces, 50 ms apart: about 13 s in all.
    std::string archive(4'000'000, '\0');
    for (std::size_t i = 0; i < archive.size(); ++i) {
        archive[i] = static_cast<char>((i * 131) % 251);
    }
    testing::TestSigner signer;
    testing::ManifestFields fields;
    fields.templateSHA256 = testing::sha256Hex(archive);
    fields.templateSize = static_cast<std::int64_t>(archive.size());
    testing::FakeHttpServer templates;
    templates.route(
        "/manifest.json",
        {.status = 200, .headers = {}, .body = signer.envelope(testing::manifestDocument(fields))});
    templates.route("/" + fields.templateFile, {.status = 200,
                                                .headers = {},
                                                .body = archive,
                                                .chunk = 16384,
                                                .pause = std::chrono::milliseconds(50),
                                                .announced = 0});

    test::DevProgram program(fromPath(dir / "home"), fromPath(dir / "bin"),
                             {"--allow-http", "--template-url", templates.url("/"), "--public-key",
                              signer.publicKeyText()});
    auto at = test::parseStartURL(program.startURL());
    if (at.port == 0) {
        std::fprintf(stderr, "the program did not start\n");
        return 1;
    }

    std::vector<double> millis;
    for (int run = 0; run < 7; ++run) {
        const std::string body = R"({"parent":")" + fromPath(dir / "Orte") + R"(","name":"lauf-)" +
                                 std::to_string(run) + R"("})";
        auto creating = std::async(std::launch::async,
                                   [&] { return call(at, http::verb::post, "/api/create", body); });
        // Stopped once the transfer is under way, as a user would stop it.
        const auto waitUntil = Clock::now() + std::chrono::seconds(20);
        while (call(at, http::verb::get, "/api/progress").body.find("\"done\":0,") !=
               std::string::npos) {
            if (Clock::now() > waitUntil) {
                std::fprintf(stderr, "the download does not start\n");
                return 1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        const auto asked = Clock::now();
        call(at, http::verb::post, "/api/cancel");
        const Answer answer = creating.get();
        if (answer.status != 400 || answer.body.find("Abgebrochen.") == std::string::npos) {
            std::fprintf(stderr, "unexpected answer %d: %s\n", answer.status, answer.body.c_str());
            return 1;
        }
        millis.push_back(std::chrono::duration<double, std::milli>(answer.at - asked).count());
        std::printf("run %d: %.1f ms from cancel to answer\n", run + 1, millis.back());
    }
    std::sort(millis.begin(), millis.end());
    bench::compass("cancel to answer (creation, median of 7)",
                   bench::format("%.1f ms", millis[millis.size() / 2]),
                   bench::format("slowest %.1f ms", millis.back()), "", "<= 500 ms");
    return 0;
}
