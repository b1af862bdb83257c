/*
 * Builds the application object from its options and runs the checks around it. `newApp` checks
 * the template server address, parses the public key, requires a platform and both folders, then
 * draws a random session token before it fills in the `App`. `startURL` puts that token into the
 * local address the page is opened with. `watchdog` sleeps in periods and returns once `lastSeen`,
 * first stamped by `newApp`, lies further back than the limit.
 */
#include "app/app.h"

#include "base/text.h"
#include "internal/release/release.h"

#include <boost/url/parse.hpp>
#include <boost/url/src.hpp> // the one compiled instance of Boost.URL in the program
#include <sodium.h>
#include <thread>

namespace baulotse {

namespace {

Result<boost::urls::url> parseBaseURL(const std::string& text, AppOptions::Scheme scheme) {
    auto invalid = [] {
        return fail(Error::technical("invalid template server URL"));
    };
    auto parsed = boost::urls::parse_absolute_uri(text);
    if (!parsed) {
        return invalid();
    }
    boost::urls::url url(*parsed);
    if (url.host().empty() || url.has_userinfo() || !url.encoded_query().empty() ||
        url.encoded_path().empty() || !url.encoded_path().ends_with('/')) {
        return invalid();
    }
    std::string_view s = url.scheme();
    // Plain http passes only with `allowHttp`; any other scheme gets the HTTPS error rather than
    // the generic one.
    if (s != "https" && !(s == "http" && scheme == AppOptions::Scheme::allowHttp)) {
        return fail(Error::technical("template server must use HTTPS"));
    }
    return url;
}

Result<std::string> newToken() {
    // `sodium_init` returns a negative value only on failure; 0 or 1 both mean it is ready.
    if (sodium_init() < 0) {
        return fail(Error::technical("secure random source unavailable"));
    }
    unsigned char bytes[32];
    randombytes_buf(bytes, sizeof bytes);
    // The 32 random bytes become a 64-character lowercase hex token.
    return hexLower(std::string_view(reinterpret_cast<const char*>(bytes), sizeof bytes));
}

} // namespace

std::int64_t unixNow() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

Result<std::unique_ptr<App>> newApp(const AppOptions& options) {
    auto baseURL = parseBaseURL(options.baseURL, options.scheme);
    if (!baseURL) {
        return fail(baseURL.error());
    }
    auto key = release::ParsePublicKey(options.publicKey);
    if (!key) {
        return fail(Error::technical(key.error()));
    }
    if (options.platform == nullptr || options.configDir.empty() || options.home.empty()) {
        return fail(Error::technical("incomplete application options"));
    }
    auto token = newToken();
    if (!token) {
        return fail(token.error());
    }
    auto app = std::make_unique<App>();
    app->version = "1.0.0";
    app->baseURL = std::move(*baseURL);
    app->publicKey = *key;
    app->defaultDomain = options.defaultDomain;
    app->client = newHttpClient(std::chrono::seconds(180));
    app->registry.path = fromPath(toPath(options.configDir) / "projects.json");
    app->platform = options.platform;
    app->configDir = options.configDir;
    app->home = options.home;
    app->programFile = options.programFile;
    app->token = std::move(*token);
    app->lastSeen.store(unixNow());
    return app;
}

std::string startURL(const App& app) {
    return "http://" + app.addr + "/?token=" + app.token;
}

std::string defaultParent(const App& app) {
    return fromPath(toPath(app.home) / "Projekte");
}

void watchdog(const App& app, std::chrono::seconds limit, std::chrono::milliseconds period) {
    for (;;) {
        std::this_thread::sleep_for(period);
        // Compares whole seconds: with a limit of 60 it returns once `lastSeen` is 61 or more
        // seconds old, noticed only at the next period's end.
        if (unixNow() - app.lastSeen.load() > limit.count()) {
            return;
        }
    }
}

} // namespace baulotse
