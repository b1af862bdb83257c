// Endpoint bodies that are still being built. Each moves to its module when it is done;
// until then the route answers with a technical error.
#include "server/endpoints.h"

namespace baulotse {

namespace {
[[maybe_unused]] Result<boost::json::value> pending() {
    return fail(Error::technical("not available yet"));
}
} // namespace

} // namespace baulotse
