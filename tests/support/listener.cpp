#include "support/listener.h"

#include <boost/asio/ip/address.hpp>
#include <chrono>
#include <gtest/gtest.h>
#include <thread>

namespace baulotse::testing {

namespace asio = boost::asio;

Listener::Listener(const std::string& ip, unsigned short port) : acceptor_(io_) {
    const asio::ip::tcp::endpoint endpoint(asio::ip::make_address(ip), port);
    for (int i = 0; i < 600; ++i) {
        boost::system::error_code ec;
        acceptor_.open(endpoint.protocol(), ec);
        allowRebinding(acceptor_);
        acceptor_.bind(endpoint, ec);
        if (!ec) {
            acceptor_.listen(asio::socket_base::max_listen_connections, ec);
            if (!ec) {
                return;
            }
        }
        acceptor_.close(ec);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ADD_FAILURE() << "cannot listen on " << ip << ":" << port;
}

unsigned short Listener::port() const {
    return acceptor_.local_endpoint().port();
}

std::string Listener::address() const {
    return acceptor_.local_endpoint().address().to_string() + ":" + std::to_string(port());
}

std::string closedAddress() {
    const Listener once("127.0.0.1", 0);
    return once.address();
}

} // namespace baulotse::testing
