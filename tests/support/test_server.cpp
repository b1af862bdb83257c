/*
 * Test helpers around the program's HTTP server. httpRequest is a blocking Boost.Beast client that
 * sends one request per connection to 127.0.0.1. TestServer binds a loopback listener, writes its
 * address into the App and runs serve on its own thread until the destructor closes the listener
 * and joins. TestServer::call adds the App's token and a JSON content type, then hands the request
 * to httpRequest, which supplies Host. makeTestApp builds an App below a test folder, while data
 * and refusal unpack JSON answers and record a gtest failure on an unexpected status.
 */
#include "support/test_server.h"

#include "base/text.h"
#include "server/pipeline.h"

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/json/parse.hpp>
#include <filesystem>
#include <gtest/gtest.h>
#include <stdexcept>

namespace baulotse::test {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;

std::string HttpReply::header(std::string_view name) const {
    for (const auto& [key, value] : headers) {
        // Field names are compared ignoring letter case, as HTTP treats them; the first match
        // wins.
        if (asciiLower(key) == asciiLower(name)) {
            return value;
        }
    }
    return {};
}

HttpReply httpRequest(unsigned short port, const HttpCall& call) {
    asio::io_context ioc;
    beast::tcp_stream stream(ioc);
    // The throwing connect is used, so a refused connection raises an exception in the test.
    stream.connect(asio::ip::tcp::endpoint(asio::ip::make_address_v4("127.0.0.1"), port));
    http::request<http::string_body> request;
    request.method_string(call.method);
    request.target(call.target);
    request.version(11);
    bool hostGiven = false;
    for (const auto& [name, value] : call.headers) {
        // Given headers are inserted as they are, repeats included; a Host among them, in any
        // letter case, replaces the default one.
        hostGiven = hostGiven || asciiLower(name) == "host";
        request.insert(name, value);
    }
    if (!hostGiven) {
        request.set(http::field::host, "127.0.0.1:" + std::to_string(port));
    }
    request.body() = call.body;
    // prepare_payload sets the length from the body, so a bodiless POST still sends
    // Content-Length: 0 while a bodiless GET sends no length.
    if (!call.body.empty() || call.method == "POST") {
        request.prepare_payload();
    }
    http::write(stream, request);
    beast::flat_buffer buffer;
    http::response_parser<http::string_body> parser;
    // Answers up to 64 << 20 bytes (64 MiB) are accepted.
    parser.body_limit(64 << 20);
    if (call.method == "HEAD") {
        // A HEAD answer can announce a length with no body following, so the parser must not wait
        // for one.
        parser.skip(true);
    }
    http::read(stream, buffer, parser);
    HttpReply reply;
    reply.status = static_cast<int>(parser.get().result_int());
    for (const auto& field : parser.get()) {
        reply.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
    }
    reply.body = parser.get().body();
    beast::error_code ec;
    // Shutdown errors are ignored because the reply is already complete.
    stream.socket().shutdown(asio::ip::tcp::socket::shutdown_both, ec);
    return reply;
}

TestServer::TestServer(App& app, const std::vector<Route>* routes) : app_(app) {
    auto server = HttpServer::listenLoopback();
    if (!server) {
        throw std::runtime_error(server.error().message());
    }
    server_ = std::move(*server);
    app_.addr = server_->address();
    port_ = static_cast<unsigned short>(std::stoi(app_.addr.substr(app_.addr.find(':') + 1)));
    HttpHandler serving = routes != nullptr ? handler(app_, *routes) : handler(app_);
    // The thread uses this->server_, so server_ must be set before the thread starts.
    thread_ = std::thread([this, serving = std::move(serving)] { server_->serve(serving); });
}

TestServer::~TestServer() {
    // Closing the listener is what lets serve return; without it, join would wait forever.
    server_->close();
    thread_.join();
}

HttpReply TestServer::call(std::string method, std::string target, std::string jsonBody,
                           std::vector<std::pair<std::string, std::string>> extraHeaders) const {
    HttpCall call{.method = std::move(method),
                  .target = std::move(target),
                  .headers = {},
                  .body = std::move(jsonBody)};
    // extraHeaders come after the token and content type, so they add further values rather than
    // replace these.
    call.headers.emplace_back("X-Baulotse-Token", app_.token);
    if (!call.body.empty()) {
        call.headers.emplace_back("Content-Type", "application/json");
    }
    for (auto& header : extraHeaders) {
        call.headers.push_back(std::move(header));
    }
    return httpRequest(port_, call);
}

std::unique_ptr<App> makeTestApp(const std::string& root, const Platform* platform,
                                 const std::string& templateURL) {
    // Both folders exist before newApp receives their paths.
    std::filesystem::create_directories(toPath(root) / "config");
    std::filesystem::create_directories(toPath(root) / "home");
    auto app = newApp(AppOptions{
        .configDir = fromPath(toPath(root) / "config"),
        .home = fromPath(toPath(root) / "home"),
        .baseURL = templateURL,
        .publicKey = "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=",
        .defaultDomain = "example.invalid",
        .platform = platform != nullptr ? platform : &nativePlatform(),
        .scheme = AppOptions::Scheme::allowHttp,
    });
    if (!app) {
        throw std::runtime_error(app.error().message());
    }
    return std::move(*app);
}

boost::json::value data(const HttpReply& reply) {
    // EXPECT_EQ records the failure but lets the test go on with null; for a 200 answer, parse
    // throws on a non-JSON body and at throws when "data" is missing.
    EXPECT_EQ(reply.status, 200) << reply.body;
    if (reply.status != 200) {
        return nullptr;
    }
    return boost::json::parse(reply.body).at("data");
}

std::string refusal(const HttpReply& reply) {
    EXPECT_EQ(reply.status, 400) << reply.body;
    boost::system::error_code ec;
    // Parsing with an error code turns a non-JSON body into an empty text instead of an exception,
    // and so does any answer without a string "error".
    boost::json::value parsed = boost::json::parse(reply.body, ec);
    if (ec || !parsed.is_object() || !parsed.as_object().contains("error") ||
        !parsed.as_object().at("error").is_string()) {
        return {};
    }
    return std::string(parsed.as_object().at("error").as_string());
}

} // namespace baulotse::test
