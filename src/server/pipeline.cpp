/*
 * Answers each request of the loopback server. A Host check comes first, then the security
 * headers, then a lookup in the route table by path and method. Static routes serve embedded UI
 * files, with single byte ranges. API routes need the token checks in authorized and run with a
 * 15-minute context made from the connection context. Exclusive API routes also hold app.busy
 * while they run, and every API route answers in JSON. handler bundles route, a connection-watch
 * rule for /api/ targets and refuse into the HttpHandler the server calls.
 */
#include "server/pipeline.h"

#include "base/log.h"
#include "server/embedded.h"
#include "server/endpoints.h"
#include "server/json.h"
#include "server/routes.h"

#include <boost/json.hpp>
#include <charconv>
#include <mutex>
#include <optional>
#include <sodium.h>

namespace baulotse {

namespace {

// The policy lets scripts, styles and connections come only from this server's own origin, and
// forbids framing, forms and base URLs.
constexpr std::string_view securityHeaders[][2] = {
    {"Cache-Control", "no-store"},
    {"X-Content-Type-Options", "nosniff"},
    {"X-Frame-Options", "DENY"},
    {"Referrer-Policy", "no-referrer"},
    {"Content-Security-Policy",
     "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self' data:; "
     "connect-src 'self'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'"},
};

/// Every answer past the Host gate carries these.
void setSecurityHeaders(HttpServerResponse& response) {
    // set replaces earlier values, so these names end with exactly these values.
    for (const auto& [name, value] : securityHeaders) {
        response.set(name, std::string(value));
    }
}

void plainText(HttpServerResponse& response, int status, std::string text) {
    response.status = status;
    response.set("Content-Type", "text/plain; charset=utf-8");
    response.body = std::move(text);
}

/// The byte range of a "Range: bytes=..." header over a file of `size` bytes.
struct ByteRange {
    // Offsets in bytes; the last byte served is first + length - 1.
    std::size_t first = 0;
    std::size_t length = 0;
};
// whole answers 200 with the full file, partial answers 206, and unsatisfiable answers 416.
enum class RangeKind { whole, partial, unsatisfiable };

std::optional<std::size_t> parseNumber(std::string_view text) {
    std::size_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be a number. "12a" fails because the parse stops before the end, empty
    // text fails, and so does a value too big for size_t.
    if (ec != std::errc() || end != text.data() + text.size() || text.empty()) {
        return std::nullopt;
    }
    return value;
}

/// One range is served as asked; a malformed header, or several ranges, get the whole file.
RangeKind parseRange(std::string_view header, std::size_t size, ByteRange& range) {
    constexpr std::string_view unit = "bytes=";
    if (!header.starts_with(unit)) {
        return RangeKind::whole;
    }
    std::string_view spec = header.substr(unit.size());
    // Several ranges, such as "bytes=0-1,5-6", are answered with the whole file.
    if (spec.find(',') != std::string_view::npos) {
        return RangeKind::whole;
    }
    size_t dash = spec.find('-');
    if (dash == std::string_view::npos) {
        return RangeKind::whole;
    }
    std::string_view from = spec.substr(0, dash);
    std::string_view to = spec.substr(dash + 1);
    if (from.empty()) { // suffix: the last N bytes
        auto n = parseNumber(to);
        if (!n) {
            return RangeKind::whole;
        }
        // "bytes=-0", or any suffix on an empty file, can cover no byte.
        if (*n == 0 || size == 0) {
            return RangeKind::unsatisfiable;
        }
        // Size 100 with "bytes=-30" gives first 70 and length 30; "bytes=-500" is clamped to first
        // 0 and length 100.
        range.length = std::min(*n, size);
        range.first = size - range.length;
        return RangeKind::partial;
    }
    auto first = parseNumber(from);
    if (!first) {
        return RangeKind::whole;
    }
    // A start at or past the end, such as "bytes=100-" on 100 bytes, overlaps nothing.
    if (*first >= size) {
        return RangeKind::unsatisfiable;
    }
    std::size_t last = size - 1;
    if (!to.empty()) {
        auto n = parseNumber(to);
        // An end before the start, such as "bytes=50-10", falls back to the whole file.
        if (!n || *n < *first) {
            return RangeKind::whole;
        }
        // Size 100 with "bytes=10-999", or with "bytes=10-", gives last 99 and length 90.
        last = std::min(*n, size - 1);
    }
    range.first = *first;
    range.length = last - *first + 1;
    return RangeKind::partial;
}

void serveStatic(const Route& route, const HttpServerRequest& request,
                 HttpServerResponse& response) {
    // Files are looked up under "ui/" by the route's file name.
    auto file = embeddedFile("ui/" + std::string(route.file));
    if (!file) {
        plainText(response, 404, "404 page not found\n");
        return;
    }
    response.set("Content-Type", std::string(route.contentType));
    response.set("Accept-Ranges", "bytes");
    ByteRange range;
    switch (parseRange(request.header("Range"), file->size(), range)) {
    case RangeKind::whole:
        response.status = 200;
        response.body = std::string(*file);
        break;
    case RangeKind::partial:
        response.status = 206;
        // For first 70, length 30 and size 100, this writes "bytes 70-99/100".
        response.set("Content-Range", "bytes " + std::to_string(range.first) + "-" +
                                          std::to_string(range.first + range.length - 1) + "/" +
                                          std::to_string(file->size()));
        response.body = std::string(file->substr(range.first, range.length));
        break;
    case RangeKind::unsatisfiable:
        plainText(response, 416, "invalid range: failed to overlap\n");
        response.set("Content-Range", "bytes */" + std::to_string(file->size()));
        break;
    }
}

/// Compares two texts in time that depends only on their lengths.
bool constantTimeEqual(std::string_view a, std::string_view b) {
    // Texts of different lengths return false at once; only equal lengths reach sodium_memcmp.
    return a.size() == b.size() && sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

/// True for a request of the start address: the page with this server's token as its query.
bool throughStartAddress(const App& app, const HttpServerRequest& request) {
    std::string_view target = request.target;
    std::size_t query = target.find('?');
    // The query must be exactly "token=" followed by the token, with nothing else in it, and a
    // server with an empty token never matches.
    return query != std::string_view::npos && !app.token.empty() &&
           constantTimeEqual(target.substr(query + 1), "token=" + app.token);
}

boost::json::value errorBody(std::string text) {
    boost::json::object o;
    o["error"] = std::move(text);
    return o;
}

void serveAPI(App& app, const Route& route, const HttpServerRequest& request,
              const Context& connection, HttpServerResponse& response) {
    // Authorization comes before lastSeen and the lock, so a refused request changes neither.
    if (!authorized(app, request)) {
        writeJSON(response, 403, errorBody("Nicht erlaubt."));
        return;
    }
    app.lastSeen.store(unixNow());
    // Released on every way out, after the answer has been built.
    std::unique_lock<std::mutex> exclusive(app.busy, std::defer_lock);
    // try_lock makes a second exclusive action fail with 409 at once instead of waiting.
    // Non-exclusive routes never take the lock.
    if (route.exclusive && !exclusive.try_lock()) {
        writeJSON(response, 409, errorBody("Bitte warten: Eine andere Aktion läuft noch."));
        return;
    }
    Context action = connection.withTimeout(std::chrono::minutes(15));
    std::optional<ActionProgress::Report> report;
    // Only an exclusive action reports progress, bound to its action context.
    if (exclusive) {
        report.emplace(app.progress, action);
    }
    ApiRequest apiRequest{.path = request.path(),
                          .contentType = request.header("Content-Type"),
                          .body = request.body,
                          .bodyOverLimit = request.bodyOverLimit,
                          .afterAnswer = {}};
    Result<boost::json::value> result = route.body(app, action, apiRequest);
    // The action context is ended once the body returns. stopped is read while the report still
    // exists, and it can only be true for exclusive actions.
    action.cancel();
    const bool stopped = report && app.progress.cancelled();
    report.reset();
    // Every failure answers 400 with {"error": text}. User and command errors keep their message;
    // any other error gets a prefix.
    if (!result) {
        const Error& error = result.error();
        logLine(apiRequest.path + " failed: " + error.message());
        std::string text = error.message();
        if (stopped) {
            // Whatever the stopped step reported on its way out, the user stopped it.
            text = "Abgebrochen.";
        } else if (!error.isUser() && !error.isCommand()) {
            text = "Technischer Fehler: " + text;
        }
        writeJSON(response, 400, errorBody(std::move(text)));
        return;
    }
    boost::json::object envelope;
    envelope["data"] = std::move(*result);
    writeJSON(response, 200, envelope);
    // Whatever the route body left in afterAnswer runs on the connection's thread after the answer
    // has been sent.
    response.afterSent = std::move(apiRequest.afterAnswer);
}

HttpServerResponse route(App& app, const std::vector<Route>& routes,
                         const HttpServerRequest& request, const Context& connection) {
    HttpServerResponse response;
    // A HEAD answer never carries its body, whichever way the request is answered.
    const bool head = request.method == "HEAD";
    response.headOnly = head;
    // The gate: only requests addressed to this server's own address, byte for byte.
    if (request.header("Host") != app.addr) {
        // This answer has none of the security headers except nosniff.
        response.status = 403;
        response.set("Content-Type", "text/plain; charset=utf-8");
        response.set("X-Content-Type-Options", "nosniff");
        response.body = "forbidden\n";
        return response;
    }
    setSecurityHeaders(response);
    std::string path = request.path();
    std::string allowed;
    for (const Route& r : routes) {
        // Routes are checked in table order, and the first one matching both path and method
        // answers. HEAD is served by a GET route, with headOnly keeping the body unsent.
        if (r.path != path) {
            continue;
        }
        if (r.method == request.method || (head && r.method == "GET")) {
            if (r.kind == Route::Kind::staticFile) {
                // onStart runs only for a GET through the start address, never for HEAD.
                if (r.onStart != nullptr && !head && throughStartAddress(app, request)) {
                    r.onStart(app);
                }
                serveStatic(r, request, response);
            } else {
                serveAPI(app, r, request, connection, response);
            }
            return response;
        }
        // Collects the methods of the routes on this path; GET and POST routes give "GET, HEAD,
        // POST".
        allowed += allowed.empty() ? "" : ", ";
        allowed += r.method;
        if (r.method == "GET") {
            allowed += ", HEAD";
        }
    }
    // An unknown path answers 404; a known path with a method no route takes answers 405 with
    // Allow.
    if (allowed.empty()) {
        plainText(response, 404, "404 page not found\n");
    } else {
        response.set("Allow", allowed);
        plainText(response, 405, "Method Not Allowed\n");
    }
    return response;
}

/// The answer to a request the server could not read, before any gate could look at it.
HttpServerResponse refuse(int status) {
    HttpServerResponse response;
    // An unreadable request gets the security headers but never reaches the Host gate.
    setSecurityHeaders(response);
    plainText(response, status,
              status == 431 ? "Request Header Fields Too Large\n" : "Bad Request\n");
    return response;
}

} // namespace

bool authorized(const App& app, const HttpServerRequest& request) {
    if (!constantTimeEqual(request.header("X-Baulotse-Token"), app.token)) {
        return false;
    }
    std::string origin = request.header("Origin");
    if (!origin.empty() && origin != "http://" + app.addr) {
        return false;
    }
    std::string site = request.header("Sec-Fetch-Site");
    // A missing Sec-Fetch-Site, "same-origin" or "none" passes; any other value, such as
    // "cross-site", is refused.
    return site.empty() || site == "same-origin" || site == "none";
}

void writeJSON(HttpServerResponse& response, int status, const boost::json::value& value) {
    response.status = status;
    response.set("Content-Type", "application/json; charset=utf-8");
    response.body = encodeJSON(value) + "\n";
}

HttpHandler handler(App& app) {
    return handler(app, routeTable());
}

HttpHandler handler(App& app, const std::vector<Route>& routes) {
    return HttpHandler{
        .handle =
            [&app, &routes](const HttpServerRequest& request, const Context& connection) {
                return route(app, routes, request, connection);
            },
        .watchConnection =
            [](const HttpServerRequest& request) { return request.target.starts_with("/api/"); },
        .refuse = refuse,
    };
}

// serveAPI wraps this into the envelope {"data":"ok"}.
Result<boost::json::value> apiPing(App&, const Context&, const ApiRequest&) {
    return boost::json::value("ok");
}

} // namespace baulotse
