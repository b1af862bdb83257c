#include "server/http_server.h"

#include "base/log.h"
#include "base/text.h"

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace baulotse {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using namespace std::chrono_literals;

namespace {

constexpr auto headerTimeout = 10s;
constexpr auto idleTimeout = 60s;
// How long, and how much, a connection being closed still reads from its client.
constexpr auto lingerTime = 200ms;
constexpr std::size_t lingerLimit = 64 * 1024;

bool equalFold(std::string_view a, std::string_view b) {
    return asciiLower(a) == asciiLower(b);
}

/// Runs the connection's io_context until the one pending operation has completed.
void runOne(asio::io_context& ioc) {
    ioc.restart();
    ioc.run();
}

/// How reading a request ended.
enum class ReadEnd {
    request,        ///< a whole request, ready for the handler
    gone,           ///< the client closed, went quiet, or the server is stopping
    badFraming,     ///< the request's framing cannot be read: answer 400
    headerTooLarge, ///< request line or header block over the limit: answer 431
};

/// Sorts a failed read: the parser's errors are the client's fault and get an answer;
/// anything else (the connection closed, reset or timed out) ends the connection quietly.
ReadEnd readFailure(const beast::error_code& ec) {
    if (ec == http::error::header_limit) {
        return ReadEnd::headerTooLarge;
    }
    // End of stream before the first byte of a request is a client closing an idle
    // connection; within a request (partial_message) it is a truncated request.
    if (ec.category() == beast::error_code(http::error::bad_chunk).category() &&
        ec != http::error::end_of_stream) {
        return ReadEnd::badFraming;
    }
    return ReadEnd::gone;
}

} // namespace

std::string HttpServerRequest::header(std::string_view name) const {
    for (const auto& [key, value] : headers) {
        if (equalFold(key, name)) {
            return value;
        }
    }
    return {};
}

bool HttpServerRequest::hasHeader(std::string_view name) const {
    for (const auto& entry : headers) {
        if (equalFold(entry.first, name)) {
            return true;
        }
    }
    return false;
}

std::string HttpServerRequest::path() const {
    return target.substr(0, target.find('?'));
}

void HttpServerResponse::set(std::string_view name, std::string value) {
    std::erase_if(headers, [&](const auto& h) { return equalFold(h.first, name); });
    headers.emplace_back(std::string(name), std::move(value));
}

/// One client connection, served on a thread of its own.
class Connection {
public:
    explicit Connection(std::shared_ptr<const HttpHandler> handler)
        : stream_(ioc_), handler_(std::move(handler)),
          context_(Context::background().withCancel()) {}

    /// The socket a new connection is accepted into; it belongs to this connection's own
    /// I/O context from the start.
    tcp::socket& socket() { return stream_.socket(); }

    void run();

    /// Ends the connection from another thread: its context ends at once, the socket is
    /// closed as soon as the connection's I/O context runs (a read or write in progress
    /// then returns). The connection must outlive its thread, which the server joins
    /// before it lets go of the connection: a close that never ran is dropped with `ioc_`.
    void abort() {
        context_.cancel();
        asio::post(ioc_, [this] {
            beast::error_code ec;
            stream_.socket().shutdown(tcp::socket::shutdown_both, ec);
            stream_.close();
        });
    }

private:
    ReadEnd readRequest(HttpServerRequest& request, bool& keepAlive, bool first);
    HttpServerResponse handleWatched(const HttpServerRequest& request);
    bool write(HttpServerResponse& response, bool keepAlive, unsigned version);
    void refuse(ReadEnd why);
    void closeGracefully();

    asio::io_context ioc_;
    beast::tcp_stream stream_;
    beast::flat_buffer buffer_;
    std::shared_ptr<const HttpHandler> handler_;
    Context context_;
};

ReadEnd Connection::readRequest(HttpServerRequest& request, bool& keepAlive, bool first) {
    beast::error_code ec;
    if (!first && buffer_.size() == 0) {
        // Idle keep-alive connection: wait for the first bytes of the next request.
        stream_.expires_after(idleTimeout);
        auto space = buffer_.prepare(4096);
        stream_.async_read_some(space, [&](beast::error_code e, std::size_t n) {
            ec = e;
            buffer_.commit(n);
        });
        runOne(ioc_);
        if (ec) {
            return ReadEnd::gone;
        }
    }
    http::request_parser<http::buffer_body> parser;
    parser.header_limit(HttpServer::headerLimit);
    parser.body_limit(boost::none); // bodies are bounded below, by what is kept
    stream_.expires_after(headerTimeout);
    http::async_read_header(stream_, buffer_, parser,
                            [&](beast::error_code e, std::size_t) { ec = e; });
    runOne(ioc_);
    if (ec) {
        return readFailure(ec);
    }
    stream_.expires_never();
    const auto& header = parser.get();
    // The parser takes a Transfer-Encoding whose last coding is not chunked, and one in an
    // HTTP/1.0 request, as a request without a body; its body would then be read as the
    // next request.
    if (header.count(http::field::transfer_encoding) != 0 &&
        (!parser.chunked() || header.version() < 11)) {
        return ReadEnd::badFraming;
    }
    request.method = std::string(header.method_string());
    request.target = std::string(header.target());
    for (const auto& field : header) {
        request.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
    }
    keepAlive = header.keep_alive();

    // Keep at most limit + 1 bytes of the body; read and drop the rest so that the
    // connection stays usable.
    char chunk[16384];
    while (!parser.is_done()) {
        parser.get().body().data = chunk;
        parser.get().body().size = sizeof chunk;
        http::async_read_some(stream_, buffer_, parser,
                              [&](beast::error_code e, std::size_t) { ec = e; });
        runOne(ioc_);
        if (ec == http::error::need_buffer) {
            ec = {};
        }
        if (ec) {
            return readFailure(ec);
        }
        std::size_t got = sizeof chunk - parser.get().body().size;
        std::size_t room =
            HttpServer::bodyLimit + 1 - std::min(request.body.size(), HttpServer::bodyLimit + 1);
        request.body.append(chunk, std::min(got, room));
        if (got > room) {
            request.bodyOverLimit = true;
        }
    }
    if (request.body.size() > HttpServer::bodyLimit) {
        request.bodyOverLimit = true;
    }
    return ReadEnd::request;
}

HttpServerResponse Connection::handleWatched(const HttpServerRequest& request) {
    Context requestContext = context_.withCancel();
    if (!handler_->watchConnection || !handler_->watchConnection(request)) {
        return handler_->handle(request, requestContext);
    }
    // A watcher notices the client closing its connection while the handler runs. Data that
    // arrives meanwhile (a pipelined request) ends the watch without cancelling anything.
    std::thread watcher([this, requestContext] {
        stream_.socket().async_wait(tcp::socket::wait_read, [&](beast::error_code ec) {
            if (ec) {
                return; // cancelled: the handler has finished
            }
            beast::error_code peekError;
            char byte;
            std::size_t n = stream_.socket().receive(asio::buffer(&byte, 1),
                                                     tcp::socket::message_peek, peekError);
            if (n == 0 || peekError) {
                requestContext.cancel();
            }
        });
        runOne(ioc_);
    });
    HttpServerResponse response = handler_->handle(request, requestContext);
    asio::post(ioc_, [this] {
        beast::error_code ec;
        stream_.socket().cancel(ec);
    });
    watcher.join();
    return response;
}

bool Connection::write(HttpServerResponse& response, bool keepAlive, unsigned version) {
    http::response<http::string_body> message;
    message.version(version);
    message.result(static_cast<unsigned>(response.status));
    for (const auto& [name, value] : response.headers) {
        message.insert(name, value);
    }
    message.keep_alive(keepAlive);
    message.body() = std::move(response.body);
    message.prepare_payload();
    beast::error_code ec;
    http::response_serializer<http::string_body> serializer(message);
    if (response.headOnly) {
        http::async_write_header(stream_, serializer,
                                 [&](beast::error_code e, std::size_t) { ec = e; });
    } else {
        http::async_write(stream_, serializer, [&](beast::error_code e, std::size_t) { ec = e; });
    }
    runOne(ioc_);
    if (ec && response.headers.end() !=
                  std::find_if(response.headers.begin(), response.headers.end(), [](const auto& h) {
                      return h.second.starts_with("application/json");
                  })) {
        logLine("response encoding failed: " + ec.message());
    }
    return !ec;
}

void Connection::refuse(ReadEnd why) {
    const int status = why == ReadEnd::headerTooLarge ? 431 : 400;
    HttpServerResponse response;
    if (handler_->refuse) {
        response = handler_->refuse(status);
    } else {
        response.status = status;
    }
    write(response, false, 11);
}

void Connection::closeGracefully() {
    beast::error_code ec;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ec);
    // Closing a socket with unread data resets the connection, and a reset can throw away
    // the answer before the client has read it. Whatever the client still sends is read
    // and dropped, for a short while: a client that keeps sending is not waited for.
    if (!ec && !context_.done()) {
        stream_.expires_after(lingerTime);
        std::size_t drained = 0;
        char sink[4096];
        while (drained < lingerLimit) {
            std::size_t got = 0;
            stream_.async_read_some(asio::buffer(sink), [&](beast::error_code e, std::size_t n) {
                ec = e;
                got = n;
            });
            runOne(ioc_);
            if (ec) {
                break;
            }
            drained += got;
        }
    }
    stream_.close();
}

void Connection::run() {
    for (bool first = true; !context_.done(); first = false) {
        HttpServerRequest request;
        bool keepAlive = false;
        ReadEnd read = readRequest(request, keepAlive, first);
        if (read == ReadEnd::gone) {
            break;
        }
        if (read != ReadEnd::request) {
            refuse(read);
            break;
        }
        HttpServerResponse response = handleWatched(request);
        if (request.method == "HEAD") {
            // A body after a HEAD answer would be read as the start of the next answer.
            response.headOnly = true;
        }
        const bool written = write(response, keepAlive, 11);
        if (response.afterSent) {
            response.afterSent();
        }
        if (!written || !keepAlive) {
            break;
        }
    }
    closeGracefully();
}

/// A connection and the thread serving it.
struct Served {
    std::shared_ptr<Connection> connection;
    std::thread thread;
};

/// Joins the threads, then lets go of their connections.
void joinAll(std::vector<Served>& served) {
    for (Served& entry : served) {
        if (entry.thread.joinable()) {
            entry.thread.join();
        }
    }
    served.clear();
}

struct HttpServer::Impl {
    asio::io_context ioc;
    tcp::acceptor acceptor{ioc};

    std::mutex mu;
    std::map<Connection*, Served> open; // guarded by mu
    std::vector<Served> ended;          // threads that have ended, not yet joined; guarded by mu
    bool closed = false;                // guarded by mu

    /// Takes the threads of ended connections, or with `all` of every connection.
    std::vector<Served> take(bool all) {
        std::lock_guard lock(mu);
        std::vector<Served> taken = std::move(ended);
        ended.clear();
        if (all) {
            for (auto& [key, entry] : open) {
                taken.push_back(std::move(entry));
            }
            open.clear();
        }
        return taken;
    }
};

HttpServer::HttpServer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

HttpServer::~HttpServer() {
    close();
}

Result<std::unique_ptr<HttpServer>> HttpServer::listenLoopback(unsigned short port) {
    auto impl = std::make_unique<Impl>();
    beast::error_code ec;
    tcp::endpoint endpoint(asio::ip::make_address_v4("127.0.0.1"), port);
    impl->acceptor.open(endpoint.protocol(), ec);
    if (!ec) {
        impl->acceptor.bind(endpoint, ec);
    }
    if (!ec) {
        impl->acceptor.listen(asio::socket_base::max_listen_connections, ec);
    }
    if (ec) {
        return fail(Error::system("listen tcp 127.0.0.1:" + std::to_string(port),
                                  std::error_code(ec.value(), std::system_category())));
    }
    return std::unique_ptr<HttpServer>(new HttpServer(std::move(impl)));
}

std::string HttpServer::address() const {
    beast::error_code ec;
    auto endpoint = impl_->acceptor.local_endpoint(ec);
    return "127.0.0.1:" + std::to_string(endpoint.port());
}

Error HttpServer::serve(HttpHandler handler) {
    auto shared = std::make_shared<const HttpHandler>(std::move(handler));
    Impl& impl = *impl_;
    std::optional<Error> reason;
    std::function<void()> acceptNext = [&] {
        auto connection = std::make_shared<Connection>(shared);
        impl.acceptor.async_accept(connection->socket(), [&, connection](beast::error_code ec) {
            if (ec) {
                if (ec == asio::error::operation_aborted || !impl.acceptor.is_open()) {
                    reason = Error::technical("server closed");
                    return;
                }
                // Running out of descriptors and the like: note it and keep accepting.
                logLine("http: accept error: " + ec.message());
                acceptNext();
                return;
            }
            // Threads of connections that have ended are joined as new ones come in.
            std::vector<Served> ended = impl.take(false);
            joinAll(ended);
            {
                std::lock_guard lock(impl.mu);
                if (impl.closed) {
                    return;
                }
                Connection* key = connection.get();
                try {
                    std::thread thread([key, &impl] {
                        key->run();
                        std::lock_guard lock(impl.mu);
                        // Gone when the end of serve has taken it to join it.
                        auto entry = impl.open.find(key);
                        if (entry != impl.open.end()) {
                            impl.ended.push_back(std::move(entry->second));
                            impl.open.erase(entry);
                        }
                    });
                    impl.open.emplace(key, Served{connection, std::move(thread)});
                } catch (const std::system_error& e) {
                    // No thread to serve it: the connection closes when dropped here.
                    logLine(std::string("http: cannot start a connection thread: ") + e.what());
                }
            }
            acceptNext();
        });
    };
    acceptNext();
    impl.ioc.run();
    close(); // nothing when serving ended through close, as it does
    std::vector<Served> all = impl.take(true);
    joinAll(all);
    return reason.value_or(Error::technical("server closed"));
}

void HttpServer::close() {
    {
        std::lock_guard lock(impl_->mu);
        if (impl_->closed) {
            return;
        }
        impl_->closed = true;
        // Under the lock, since a connection leaves `open` under it when its thread ends.
        for (const auto& [key, entry] : impl_->open) {
            entry.connection->abort();
        }
    }
    asio::post(impl_->ioc, [impl = impl_.get()] {
        beast::error_code ec;
        impl->acceptor.close(ec);
    });
}

} // namespace baulotse
