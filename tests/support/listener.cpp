/*
 * Gives a loopback address whose port was just bound and released again.
 */
#include "support/listener.h"

namespace baulotse::testing {

std::string closedAddress() {
    const Listener once("127.0.0.1", 0);
    return once.address();
}

} // namespace baulotse::testing
