#pragma once
/// The request pipeline: the host gate with the security headers, the router, the embedded
/// page files and the wrapper around every API endpoint body.

#include "app/app.h"
#include "server/api.h"
#include "server/http_server.h"
#include "server/routes.h"

#include <vector>

namespace baulotse {

/// The server's request handler for `app`: the gate wrapped around the router over the
/// program's route table.
HttpHandler handler(App& app);

/// The same over another route table (which must outlive the handler).
HttpHandler handler(App& app, const std::vector<Route>& routes);

/// True when token, origin and fetch-site rules all pass.
bool authorized(const App& app, const HttpServerRequest& request);

/// Writes one JSON answer: status, content type and the compact value with a line end.
void writeJSON(HttpServerResponse& response, int status, const boost::json::value& value);

} // namespace baulotse
