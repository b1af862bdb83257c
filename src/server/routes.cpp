/*
 * Builds the server's route table on first use and keeps it for the rest of the program. The page
 * helper fills in routes that serve an embedded file, and the api helper fills in routes that run
 * an endpoint body and may take the one-action lock. Each helper sets the fields its kind does not
 * use to empty values, so a Route never carries stale data from the other kind.
 */
#include "server/routes.h"

#include "server/endpoints.h"

namespace baulotse {

namespace {

// Only a GET route is made here; per the Route field comment, it also answers HEAD.
Route page(std::string_view path, std::string_view file, std::string_view contentType,
           void (*onStart)(App&) = nullptr) {
    return {.method = "GET",
            .path = path,
            .kind = Route::Kind::staticFile,
            .file = file,
            .contentType = contentType,
            .exclusive = false,
            .body = {},
            .onStart = onStart};
}

// Call sites can write Lock::exclusive instead of a bare true.
enum class Lock { shared, exclusive };

// The body is moved into the route, so the temporary built at the call site is not copied.
Route api(std::string_view method, std::string_view path, Lock lock, ApiHandler body) {
    return {.method = method,
            .path = path,
            .kind = Route::Kind::api,
            .file = {},
            .contentType = {},
            .exclusive = lock == Lock::exclusive,
            .body = std::move(body),
            .onStart = nullptr};
}

} // namespace

// The function-local static is initialised once in a thread-safe way and lives until the program
// ends. Its returned reference therefore outlives any handler built over it.
const std::vector<Route>& routeTable() {
    // Routes with Lock::exclusive set the field that takes the one-action lock. Lock::shared
    // routes, such as progress and cancel, leave that field false.
    static const std::vector<Route> routes = {
        page("/", "index.html", "text/html; charset=utf-8", startToolCheckAhead),
        page("/app.js", "app.js", "text/javascript; charset=utf-8"),
        page("/style.css", "style.css", "text/css; charset=utf-8"),
        api("GET", "/api/ping", Lock::shared, apiPing),
        api("GET", "/api/progress", Lock::shared, apiProgress),
        api("POST", "/api/cancel", Lock::shared, apiCancel),
        api("GET", "/api/tools", Lock::shared, apiTools),
        api("GET", "/api/template", Lock::shared, apiTemplate),
        api("GET", "/api/projects", Lock::shared, apiProjects),
        api("POST", "/api/pick-folder", Lock::exclusive, apiPickFolder),
        api("POST", "/api/create", Lock::exclusive, apiCreate),
        api("POST", "/api/add-existing", Lock::exclusive, apiAddExisting),
        api("POST", "/api/remove", Lock::exclusive, apiRemove),
        api("POST", "/api/install", Lock::exclusive, apiInstall),
        api("POST", "/api/github-login", Lock::exclusive, apiGithubLogin),
        api("POST", "/api/open", Lock::shared, apiOpen),
        api("POST", "/api/run", Lock::exclusive, apiRun),
        api("POST", "/api/changes", Lock::shared, apiChanges),
        api("POST", "/api/publish", Lock::exclusive, apiPublish),
        api("POST", "/api/upload", Lock::exclusive, apiUpload),
        api("POST", "/api/builds", Lock::shared, apiBuilds),
        api("POST", "/api/build-log", Lock::shared, apiBuildLog),
        api("POST", "/api/release-request", Lock::shared, apiReleaseRequest),
        api("POST", "/api/ignore", Lock::exclusive, apiIgnore),
        api("POST", "/api/uncommit", Lock::exclusive, apiUncommit),
        api("POST", "/api/open-download", Lock::shared, apiOpenDownload),
        api("POST", "/api/update", Lock::exclusive, apiUpdate),
    };
    return routes;
}

} // namespace baulotse
