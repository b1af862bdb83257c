#include "support/listener.h"

namespace baulotse::testing {

// Windows binds a port again while earlier connections linger; its address-reuse option
// would instead let this listener share a port another one holds.
void Listener::allowRebinding(boost::asio::ip::tcp::acceptor&) {}

} // namespace baulotse::testing
