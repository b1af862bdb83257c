#pragma once
/// A TCP port that something listens on but never answers: for tests of code that only
/// checks whether a port is taken, or that needs a port nobody listens on.

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <string>

namespace baulotse::testing {

class Listener {
public:
    /// Listens on `ip`:`port` (0 for a free port) for the object's lifetime without ever
    /// accepting. A port that a test running beside this one holds is waited for, up to a
    /// minute; after that the test fails.
    Listener(const std::string& ip, unsigned short port);

    [[nodiscard]] unsigned short port() const;
    /// "ip:port".
    [[nodiscard]] std::string address() const;

private:
    /// Lets the port be bound again while connections of an earlier listener linger (POSIX);
    /// on Windows the same option would let two listeners share the port, so there it does
    /// nothing.
    static void allowRebinding(boost::asio::ip::tcp::acceptor& acceptor);

    boost::asio::io_context io_;
    boost::asio::ip::tcp::acceptor acceptor_;
};

/// A port on 127.0.0.1 that nobody listens on (it was free a moment ago).
std::string closedAddress();

} // namespace baulotse::testing
