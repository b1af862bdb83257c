// Endpoint bodies that are still being built. Each moves to its module when it is done;
// until then the route answers with a technical error.
#include "server/endpoints.h"

namespace baulotse {

namespace {
Result<boost::json::value> pending() { return fail(Error::technical("not available yet")); }
} // namespace

Result<boost::json::value> apiProjects(App&, const Context&, const ApiRequest&) { return pending(); }
Result<boost::json::value> apiCreate(App&, const Context&, const ApiRequest&) { return pending(); }
Result<boost::json::value> apiAddExisting(App&, const Context&, const ApiRequest&) { return pending(); }
Result<boost::json::value> apiRemove(App&, const Context&, const ApiRequest&) { return pending(); }

} // namespace baulotse
