#pragma once
/// A TCP port that something listens on but never answers: for tests of code that only
/// checks whether a port is taken, or that needs a port nobody listens on.
///
/// The listener is defined here, in each test's own translation unit: with its constructor
/// compiled once in listener.cpp instead, the Windows desktop test hangs under Wine after
/// its listener is gone (the test server's accept thread then waits forever in the I/O
/// context shutdown of a finished connection). The cause is not known.

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <chrono>
#include <gtest/gtest.h>
#include <string>
#include <thread>

namespace baulotse::testing {

class Listener {
public:
    /// Listens on `ip`:`port` (0 for a free port) for the object's lifetime without ever
    /// accepting. A port that a test running beside this one holds is waited for, up to a
    /// minute; after that the test fails.
    Listener(const std::string& ip, unsigned short port) : acceptor_(io_) {
        const boost::asio::ip::tcp::endpoint endpoint(boost::asio::ip::make_address(ip), port);
        for (int i = 0; i < 600; ++i) {
            boost::system::error_code ec;
            acceptor_.open(endpoint.protocol(), ec);
            allowRebinding(acceptor_);
            acceptor_.bind(endpoint, ec);
            if (!ec) {
                acceptor_.listen(boost::asio::socket_base::max_listen_connections, ec);
                if (!ec) {
                    return;
                }
            }
            acceptor_.close(ec);
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        ADD_FAILURE() << "cannot listen on " << ip << ":" << port;
    }

    [[nodiscard]] unsigned short port() const { return acceptor_.local_endpoint().port(); }
    /// "ip:port".
    [[nodiscard]] std::string address() const {
        return acceptor_.local_endpoint().address().to_string() + ":" + std::to_string(port());
    }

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
