/*
 * Turns on address reuse for POSIX listeners; a failure is ignored and the following bind decides.
 */
#include "support/listener.h"

namespace baulotse::testing {

void Listener::allowRebinding(boost::asio::ip::tcp::acceptor& acceptor) {
    boost::system::error_code ignored;
    acceptor.set_option(boost::asio::socket_base::reuse_address(true), ignored);
}

} // namespace baulotse::testing
