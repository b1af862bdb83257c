#pragma once
/// The loopback HTTP server: a listener, a thread per connection, and the time limits of
/// the program's server (10 seconds to read a request's header, 60 seconds for an idle
/// keep-alive connection, no limit on bodies or answers).
///
/// A request whose framing cannot be read (a broken chunked body, a Content-Length that is
/// no number or disagrees with another, Content-Length together with Transfer-Encoding, a
/// transfer coding other than chunked, a request line or header block over the limit) is
/// answered through `HttpHandler::refuse` with "Connection: close", and the connection is
/// then closed gracefully: the send side first, then what the client still sends is read
/// and dropped for a short while, so that the client reads the answer instead of a reset.

#include "base/context.h"
#include "base/error.h"

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace baulotse {

/// A request as the handler sees it. Header names are matched without regard to case.
struct HttpServerRequest {
    std::string method;
    std::string target; ///< path and query as sent
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;           ///< at most `bodyLimit` + 1 bytes of the body
    bool bodyOverLimit = false; ///< the body had more bytes than `bodyLimit`

    /// The value of the first header named `name`; empty when there is none.
    [[nodiscard]] std::string header(std::string_view name) const;
    /// True when a header named `name` is present.
    [[nodiscard]] bool hasHeader(std::string_view name) const;
    /// The target without its query.
    [[nodiscard]] std::string path() const;
};

/// An answer. Headers are sent in order; Content-Length is added by the server.
struct HttpServerResponse {
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    bool headOnly = false; ///< send the headers (with the body's length) but not the body
    /// Runs on the connection's thread once the answer has been sent, or sending has failed.
    std::function<void()> afterSent = {};

    /// Sets `name` to `value`, replacing earlier values of the same name.
    void set(std::string_view name, std::string value);
};

/// Handles one request. `connection` ends when the client closes its connection while the
/// handler runs (watched only when the handler asks for it through `watchConnection`).
struct HttpHandler {
    std::function<HttpServerResponse(const HttpServerRequest&, const Context& connection)> handle;
    /// Whether the connection is watched for the client going away while `handle` runs.
    std::function<bool(const HttpServerRequest&)> watchConnection;
    /// The answer to a request the server could not read: `status` is 400 when its framing
    /// is broken and 431 when its request line or header block is over `headerLimit`. The
    /// server adds "Connection: close". Without it the answer is a bare status line.
    std::function<HttpServerResponse(int status)> refuse;
};

class HttpServer {
public:
    /// Opens a listener on 127.0.0.1 with a port the system picks (or `port`).
    static Result<std::unique_ptr<HttpServer>> listenLoopback(unsigned short port = 0);
    /// Closes the server; `serve` must have returned by then.
    ~HttpServer();

    /// "127.0.0.1:<port>".
    [[nodiscard]] std::string address() const;

    /// Serves connections until `close`; returns why serving ended, once every connection
    /// has ended and its thread has been joined.
    Error serve(HttpHandler handler);

    /// Closes the listener and every open connection at once: a connection waiting for its
    /// client ends now, a running request sees its context end. Does not wait for them (the
    /// end of `serve` does). Safe from any thread, also from a request handler.
    void close();

    /// Largest request body kept for the handler.
    static constexpr std::size_t bodyLimit = 65536;
    /// Largest request line plus header block read.
    static constexpr std::size_t headerLimit = 1 << 20;

    struct Impl;

private:
    explicit HttpServer(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

} // namespace baulotse
