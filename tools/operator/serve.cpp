// serve: a folder over plain HTTP on the loopback interface, for tests and demonstrations.

#include "tool.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <charconv>
#include <iostream>
#include <mutex>
#include <optional>
#include <thread>

namespace baulotse::optool {

namespace {

namespace beast = boost::beast;
namespace http = beast::http;
namespace net = boost::asio;
using tcp = net::ip::tcp;

// Serialises the log lines of the detached session threads, so that lines from concurrent
// connections do not interleave on standard error.
std::mutex logMu;

void logRequest(std::string_view method, std::string_view target, unsigned status) {
    std::lock_guard lock(logMu);
    std::cerr << method << " " << target << " " << status << "\n";
}

// The value 0 to 15 of one hexadecimal digit in either case, or -1, which resolve uses to refuse a
// malformed percent escape.
int hexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

/// The file below `root` that a request target names, or nothing. Targets are decoded and
/// taken apart element by element; ".." anywhere, a NUL or a backslash refuses the request,
/// and the resolved file (links followed) must still lie inside `root`.
std::optional<fs::path> resolve(const fs::path& root, std::string_view target) {
    // Query and fragment are cut off before decoding, so "/a.zip?x=1" becomes "/a.zip", while an
    // encoded "%3F" stays a literal '?' in the name. A target that does not begin with '/', such
    // as an empty or absolute-form one, names no file.
    target = target.substr(0, target.find_first_of("?#"));
    if (target.empty() || target.front() != '/')
        return std::nullopt;
    std::string decoded;
    for (std::size_t i = 0; i < target.size(); ++i) {
        if (target[i] != '%') {
            decoded += target[i];
            continue;
        }
        // An escape needs two more characters: for "/%4" with i = 1, i + 2 = 3 is not below the
        // size 3, so it is refused. "%41" decodes to 4 * 16 + 1 = 65, 'A'. Decoding runs once, so
        // "%2e%2e" becomes ".." and is refused below, while "%252e" stays the literal "%2e".
        if (i + 2 >= target.size() || hexValue(target[i + 1]) < 0 || hexValue(target[i + 2]) < 0)
            return std::nullopt;
        decoded += static_cast<char>(hexValue(target[i + 1]) * 16 + hexValue(target[i + 2]));
        i += 2;
    }
    // A NUL would cut the name short at the system call, and refusing the backslash leaves '/' as
    // the only separator the element loop must handle.
    if (decoded.find('\0') != std::string::npos || decoded.find('\\') != std::string::npos)
        return std::nullopt;

    fs::path path = root;
    std::string_view rest = decoded;
    // Example: "/docs//./a.zip" gives the elements "", "docs", "", "." and "a.zip". The empty ones
    // and "." are skipped, which gives root/docs/a.zip. A ".." refuses the whole request, even
    // where it would stay inside root.
    while (!rest.empty()) {
        const std::size_t slash = rest.find('/');
        const std::string_view element = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
        if (element == "..")
            return std::nullopt;
        if (element.empty() || element == ".")
            continue;
        path /= std::string(element);
    }
    std::error_code ec;
    // A folder is answered with its index.html. When that is absent, canonical fails below and the
    // answer is 404, so no folder is ever listed.
    if (fs::is_directory(path, ec))
        path /= "index.html";
    // canonical follows links, so a link inside root that points outside is caught by the
    // comparison below. That comparison works element by element against the canonical root that
    // serve passes in, so a root "/srv/a" does not accept "/srv/ab/x".
    const fs::path real = fs::canonical(path, ec);
    if (ec || !fs::is_regular_file(real, ec))
        return std::nullopt;
    auto [a, b] = std::mismatch(root.begin(), root.end(), real.begin(), real.end());
    if (a != root.end())
        return std::nullopt;
    return real;
}

// Chosen by the exact, case-sensitive extension, so ".JSON" is sent as application/octet-stream.
std::string_view contentType(const fs::path& file) {
    const std::string ext = file.extension().string();
    if (ext == ".json")
        return "application/json";
    if (ext == ".zip")
        return "application/zip";
    if (ext == ".html")
        return "text/html; charset=utf-8";
    if (ext == ".txt" || ext == ".pub")
        return "text/plain; charset=utf-8";
    return "application/octet-stream";
}

// Headers that every answer carries. "no-cache" makes a cache revalidate before it reuses an
// answer.
template <class Body>
void common(http::response<Body>& res, bool keepAlive) {
    res.set(http::field::server, "baulotse-operator");
    res.set(http::field::cache_control, "no-cache");
    res.keep_alive(keepAlive);
}

/// Answers one request; false when the connection should end.
bool answer(tcp::socket& socket, const fs::path& root,
            const http::request<http::string_body>& req) {
    beast::error_code ec;
    // Every branch returns this flag combined with the write's success, and session ends the
    // connection on false.
    const bool keepAlive = req.keep_alive();
    const std::string target(req.target());
    const std::string method(req.method_string());

    if (req.method() != http::verb::get && req.method() != http::verb::head) {
        http::response<http::string_body> res{http::status::method_not_allowed, req.version()};
        common(res, keepAlive);
        res.set(http::field::allow, "GET, HEAD");
        res.set(http::field::content_type, "text/plain; charset=utf-8");
        res.body() = "method not allowed\n";
        res.prepare_payload();
        logRequest(method, target, res.result_int());
        http::write(socket, res, ec);
        return !ec && keepAlive;
    }

    // The file is opened before the status is chosen, so a file that resolve accepts but that
    // cannot be opened still gets a 404.
    const std::optional<fs::path> file = resolve(root, target);
    http::file_body::value_type body;
    if (file)
        body.open(file->c_str(), beast::file_mode::scan, ec);
    if (!file || ec) {
        http::response<http::string_body> res{http::status::not_found, req.version()};
        common(res, keepAlive);
        res.set(http::field::content_type, "text/plain; charset=utf-8");
        res.body() = "not found\n";
        res.prepare_payload();
        if (req.method() == http::verb::head)
            res.body().clear(); // the length stays that of the GET answer
        logRequest(method, target, res.result_int());
        http::write(socket, res, ec);
        return !ec && keepAlive;
    }

    // The size is read before the body is moved into the response below.
    const std::uint64_t size = body.size();
    // This is logged before the write, so a write that fails is still logged as 200.
    logRequest(method, target, 200);
    if (req.method() == http::verb::head) {
        // HEAD gets an empty body but the Content-Length that GET would send.
        http::response<http::empty_body> res{http::status::ok, req.version()};
        common(res, keepAlive);
        res.set(http::field::content_type, contentType(*file));
        res.content_length(size);
        http::write(socket, res, ec);
        return !ec && keepAlive;
    }
    // The piecewise construction moves the open file into the response, and http::write streams it
    // from disk.
    http::response<http::file_body> res{std::piecewise_construct, std::make_tuple(std::move(body)),
                                        std::make_tuple(http::status::ok, req.version())};
    common(res, keepAlive);
    res.set(http::field::content_type, contentType(*file));
    res.content_length(size);
    http::write(socket, res, ec);
    return !ec && keepAlive;
}

// Runs on its own thread for each connection. The buffer outlives each request, so bytes of a
// pipelined next request that were already read remain for the next read. The parser is new each
// time because one parser takes one message.
void session(tcp::socket socket, fs::path root) {
    beast::flat_buffer buffer;
    for (;;) {
        http::request_parser<http::string_body> parser;
        // A request body above 1 << 20 = 1048576 bytes fails the read and ends the connection.
        // Bodies are read but never used.
        parser.body_limit(1 << 20);
        beast::error_code ec;
        // Any read error, the peer closing included, ends the loop.
        http::read(socket, buffer, parser, ec);
        if (ec)
            break;
        if (!answer(socket, root, parser.get()))
            break;
    }
    beast::error_code ignored;
    // Errors are ignored because the connection ends either way. The socket closes when it is
    // destroyed on return.
    socket.shutdown(tcp::socket::shutdown_send, ignored);
}

} // namespace

// The first argument that does not start with "--" is the folder; a second one, or any other
// option, is a usage error. The default port 0 lets the system choose one.
int serve(Args args) {
    std::string folder;
    unsigned short port = 0;
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string_view arg = args[i];
        std::string_view value;
        if (arg == "--port" && i + 1 < args.size())
            value = args[++i];
        else if (arg.starts_with("--port="))
            value = arg.substr(7);
        else if (!arg.starts_with("--") && folder.empty()) {
            folder = arg;
            continue;
        } else {
            complain("usage: baulotse-operator serve FOLDER [--port N]");
            return usage;
        }
        // from_chars into unsigned short refuses values above 65535, signs, an empty value from
        // "--port=" and trailing characters. A "--port" given as the last argument falls through
        // to the usage error.
        const auto [end, err] = std::from_chars(value.data(), value.data() + value.size(), port);
        if (err != std::errc() || end != value.data() + value.size()) {
            complain("--port needs a number from 0 to 65535");
            return usage;
        }
    }
    if (folder.empty()) {
        complain("usage: baulotse-operator serve FOLDER [--port N]");
        return usage;
    }
    std::error_code fec;
    // The root is made canonical once, which resolve's element-wise comparison with canonical
    // paths relies on.
    const fs::path root = fs::canonical(folder, fec);
    if (fec || !fs::is_directory(root, fec)) {
        complain(folder + " is not a folder");
        return failed;
    }

    net::io_context ioc;
    tcp::acceptor acceptor(ioc);
    beast::error_code ec;
    // Only the loopback address is bound, so other machines cannot connect.
    const tcp::endpoint endpoint(net::ip::make_address_v4("127.0.0.1"), port);
    acceptor.open(endpoint.protocol(), ec);
    if (!ec)
        acceptor.set_option(net::socket_base::reuse_address(true), ec);
    if (!ec)
        acceptor.bind(endpoint, ec);
    if (!ec)
        acceptor.listen(net::socket_base::max_listen_connections, ec);
    if (ec) {
        complain("listen on 127.0.0.1:" + std::to_string(port) + ": " + ec.message());
        return failed;
    }
    // local_endpoint reports the port the system picked for 0. endl flushes, so a script reading
    // standard output gets the address at once.
    std::cout << "http://127.0.0.1:" << acceptor.local_endpoint().port() << "/" << std::endl;

    // This loop never returns; the server runs until the process is stopped.
    for (;;) {
        tcp::socket socket(ioc);
        acceptor.accept(socket, ec);
        if (ec) {
            complain("accept: " + ec.message());
            // The pause keeps a repeating accept error from spinning the loop.
            std::this_thread::sleep_for(std::chrono::milliseconds(100)); // e.g. out of files
            continue;
        }
        // The socket is moved into the thread and root is copied, so the detached thread owns all
        // it uses.
        std::thread(session, std::move(socket), root).detach();
    }
}

} // namespace baulotse::optool
