// Prints the local server's figures, measured against the real program (the development
// launcher in its own process): the time from its start to the first answered ping, the
// ping round trip over one keep-alive connection, the requests per second over one and over
// 8 keep-alive connections and over a new connection each, and the program's memory when
// idle and after the load.
#include "base/text.h"
#include "compass.h"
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
#include <thread>
#include <vector>

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using baulotse::bench::Clock;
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

/// Requests per second over a new connection for each request.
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

/// Requests per second of `connections` keep-alive connections at once, each sending
/// `perConnection` pings one after the other.
double parallel(const test::StartAddress& at, int connections, int perConnection) {
    std::vector<std::thread> threads;
    const auto start = Clock::now();
    for (int i = 0; i < connections; ++i) {
        threads.emplace_back([&] { keepAlive(at, perConnection); });
    }
    for (std::thread& t : threads) {
        t.join();
    }
    return connections * perConnection / bench::seconds(Clock::now() - start);
}

/// One ping on a new connection; false when nothing answers yet.
bool pingOnce(const test::StartAddress& at) {
    asio::io_context ioc;
    beast::tcp_stream stream(ioc);
    beast::error_code ec;
    stream.connect({asio::ip::make_address_v4("127.0.0.1"), at.port}, ec);
    if (ec) {
        return false;
    }
    auto request = pingRequest(at);
    request.keep_alive(false);
    http::write(stream, request, ec);
    beast::flat_buffer buffer;
    http::response<http::string_body> response;
    if (!ec) {
        http::read(stream, buffer, response, ec);
    }
    return !ec && response.result_int() == 200;
}

} // namespace

int main() {
    test::TempDir dir;
    std::filesystem::create_directories(dir / "home");
    std::filesystem::create_directories(dir / "bin");

    // From the start of the process to the first answered ping: the program announces its
    // address once it listens; the ping then goes through the whole pipeline.
    const auto launched = Clock::now();
    test::DevProgram program(fromPath(dir / "home"), fromPath(dir / "bin"),
                             {"--allow-http", "--template-url", "http://127.0.0.1:9/"});
    auto at = test::parseStartURL(program.startURL());
    if (at.port == 0) {
        std::fprintf(stderr, "the program did not start\n");
        return 1;
    }
    while (!pingOnce(at)) {
        if (Clock::now() - launched > std::chrono::seconds(30)) {
            std::fprintf(stderr, "the program does not answer\n");
            return 1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const double startToPing = bench::seconds(Clock::now() - launched);

    // Idle: started, one ping answered, then left alone for a while.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const long idle = residentKiB(program.pid());
    // The page asks for the template state at once; that first request starts the HTTP
    // client (here it finds no server and fails at once).
    {
        asio::io_context ioc;
        beast::tcp_stream stream(ioc);
        stream.connect({asio::ip::make_address_v4("127.0.0.1"), at.port});
        auto request = pingRequest(at);
        request.target("/api/template");
        request.keep_alive(false);
        http::write(stream, request);
        beast::flat_buffer buffer;
        http::response<http::string_body> response;
        http::read(stream, buffer, response);
    }
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const long afterTemplate = residentKiB(program.pid());

    keepAlive(at, 200); // warm up
    const int count = 5000;
    auto start = Clock::now();
    auto micros = keepAlive(at, count);
    const double one = count / bench::seconds(Clock::now() - start);
    const double eight = parallel(at, 8, 1000);
    const double fresh = newConnections(at, 1000);
    const long loaded = residentKiB(program.pid());

    std::printf("ping over keep-alive (%d requests): median %.1f us, p99 %.1f us\n", count,
                percentile(micros, 0.5), percentile(micros, 0.99));
    std::printf("requests per second: one keep-alive connection %.0f, 8 at once %.0f, a new "
                "connection each %.0f\n",
                one, eight, fresh);
    std::printf("program memory (RSS): idle %ld KiB, after a template request %ld KiB, after "
                "the load %ld KiB\n",
                idle, afterTemplate, loaded);

    bench::compass(
        "ping round trip p50 / p99",
        bench::format("%.0f us / %.0f us", percentile(micros, 0.5), percentile(micros, 0.99)), "",
        "");
    bench::compass("requests per second, 1 connection", bench::format("%.0f", one), "", "");
    bench::compass("requests per second, 8 connections", bench::format("%.0f", eight), "", "");
    bench::compass("requests per second, new connection each", bench::format("%.0f", fresh), "",
                   "");
    bench::compass("idle memory (RSS)", bench::format("%.1f MiB", idle / 1024.0), "", "",
                   "<= 12 MiB");
    bench::compass("memory after a template request (RSS)",
                   bench::format("%.1f MiB", afterTemplate / 1024.0), "", "");
    bench::compass("memory after the load (RSS)", bench::format("%.1f MiB", loaded / 1024.0), "",
                   "");
    bench::compass("start to first answered ping", bench::millis(startToPing), "", "");
    return 0;
}
