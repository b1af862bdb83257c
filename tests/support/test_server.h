#pragma once
/// Starts the program's real HTTP server (gate, router, API wrapper) for an `App` on a
/// loopback port, and talks HTTP to it.

#include "app/app.h"
#include "server/http_server.h"
#include "server/routes.h"

#include <boost/json/value.hpp>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace baulotse::test {

struct HttpReply {
    int status = 0;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    /// The first header named `name` (letter case ignored); empty when there is none.
    [[nodiscard]] std::string header(std::string_view name) const;
};

/// The "data" value of an API answer, expecting status 200; null when the status differs.
boost::json::value data(const HttpReply& reply);

/// The "error" text of an API answer, expecting status 400; empty when it has none.
std::string refusal(const HttpReply& reply);

struct HttpCall {
    std::string method = "GET";
    std::string target = "/";
    std::vector<std::pair<std::string, std::string>> headers; ///< Host is added unless given
    std::string body;
};

/// Sends one request to 127.0.0.1:`port` on a new connection and reads the answer.
HttpReply httpRequest(unsigned short port, const HttpCall& call);

/// The real server for `app`, serving on a thread until destroyed.
class TestServer {
public:
    /// Opens the listener, sets `app.addr` and starts serving the program's routes, or
    /// `routes` when given (they must outlive the server).
    explicit TestServer(App& app, const std::vector<Route>* routes = nullptr);
    ~TestServer();
    TestServer(const TestServer&) = delete;
    TestServer& operator=(const TestServer&) = delete;

    [[nodiscard]] unsigned short port() const { return port_; }

    /// A request with the right Host and token headers.
    HttpReply call(std::string method, std::string target, std::string jsonBody = {},
                   std::vector<std::pair<std::string, std::string>> extraHeaders = {}) const;

private:
    App& app_;
    std::unique_ptr<HttpServer> server_;
    std::thread thread_;
    unsigned short port_ = 0;
};

/// An App for tests: configuration and home folders below `root` (created), a placeholder
/// template server address, a zero key, and the given platform (the native one if null).
std::unique_ptr<App> makeTestApp(const std::string& root, const Platform* platform = nullptr,
                                 const std::string& templateURL = "https://templates.invalid/");

} // namespace baulotse::test
