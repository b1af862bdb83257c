// Prints the local server's figures, measured against the real program (the development
// launcher in its own process): the ping round trip over one keep-alive connection, the
// requests per second over keep-alive and over a new connection each, and the program's
// memory when idle and after the load.
#include "base/text.h"
#include "support/dev_program.h"
#include "support/temp_dir.h"

#include <algorithm>
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using Clock = std::chrono::steady_clock;
using namespace baulotse;

namespace {

long residentKiB(int pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with("VmRSS:")) {
            return std::stol(line.substr(6));
        }
    }
    return -1;
}

http::request<http::empty_body> pingRequest(const test::StartAddress& at) {
    http::request<http::empty_body> request(http::verb::get, "/api/ping", 11);
    request.set(http::field::host, "127.0.0.1:" + std::to_string(at.port));
    request.set("X-Baulotse-Token", at.token);
    request.keep_alive(true);
    return request;
}

/// Round trips of `count` pings over one connection, in microseconds.
std::vector<double> keepAlive(const test::StartAddress& at, int count) {
    asio::io_context ioc;
    beast::tcp_stream stream(ioc);
    stream.connect({asio::ip::make_address_v4("127.0.0.1"), at.port});
    auto request = pingRequest(at);
    beast::flat_buffer buffer;
    std::vector<double> micros;
    for (int i = 0; i < count; ++i) {
        auto start = Clock::now();
        http::write(stream, request);
        http::response<http::string_body> response;
        http::read(stream, buffer, response);
        micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
        if (response.body() != "{\"data\":\"ok\"}\n") {
            std::fprintf(stderr, "unexpected answer: %s\n", response.body().c_str());
            std::exit(1);
        }
    }
    return micros;
}

double newConnections(const test::StartAddress& at, int count) {
    auto start = Clock::now();
    for (int i = 0; i < count; ++i) {
        asio::io_context ioc;
        beast::tcp_stream stream(ioc);
        stream.connect({asio::ip::make_address_v4("127.0.0.1"), at.port});
        auto request = pingRequest(at);
        request.keep_alive(false);
        http::write(stream, request);
        beast::flat_buffer buffer;
        http::response<http::string_body> response;
        http::read(stream, buffer, response);
    }
    return count / std::chrono::duration<double>(Clock::now() - start).count();
}

double percentile(std::vector<double> values, double p) {
    std::sort(values.begin(), values.end());
    return values[static_cast<std::size_t>(p * (values.size() - 1))];
}

} // namespace

int main() {
    test::TempDir dir;
    std::filesystem::create_directories(dir / "home");
    std::filesystem::create_directories(dir / "bin");
    test::DevProgram program(fromPath(dir / "home"), fromPath(dir / "bin"),
                             {"--allow-http", "--template-url", "http://127.0.0.1:9/"});
    auto at = test::parseStartURL(program.startURL());
    if (at.port == 0) {
        std::fprintf(stderr, "the program did not start\n");
        return 1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    long idle = residentKiB(program.pid());

    keepAlive(at, 200); // warm up
    const int count = 5000;
    auto start = Clock::now();
    auto micros = keepAlive(at, count);
    double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    double fresh = newConnections(at, 1000);
    long loaded = residentKiB(program.pid());

    std::printf("ping over keep-alive (%d requests): median %.1f us, p99 %.1f us\n", count,
                percentile(micros, 0.5), percentile(micros, 0.99));
    std::printf("requests per second, one keep-alive connection: %.0f\n", count / seconds);
    std::printf("requests per second, a new connection each:     %.0f\n", fresh);
    std::printf("program memory (RSS): idle %ld KiB, after the load %ld KiB\n", idle, loaded);
    return 0;
}
