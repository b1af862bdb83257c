// The template server client and the two endpoints built on it.
#include "template/template_client.h"

#include "base/log.h"
#include "platform/sha256.h"
#include "server/endpoints.h"
#include "server/records.h"

#include <boost/json/string.hpp>
#include <boost/url/parse.hpp>
#include <boost/url/url.hpp>
#include <mutex>

namespace baulotse {

namespace {

// The text ends in an open parenthesis because manifest appends the fetch error and a closing ")".
constexpr const char* unreachableMessage =
    "Der Vorlagen-Server ist nicht erreichbar. Bitte Internetverbindung prüfen. (";
constexpr const char* notAuthenticMessage = "Die Vorlage konnte nicht als echt bestätigt werden "
                                            "und wird aus Sicherheitsgründen nicht verwendet.";
constexpr const char* downloadFailedMessage = "Die Vorlage konnte nicht heruntergeladen werden. (";
constexpr const char* corruptMessage = "Die heruntergeladene Vorlage ist beschädigt oder wurde "
                                       "verändert. Bitte später erneut versuchen.";

/// The address of `name` in the base folder; nothing when `name` is not a bare file name.
std::optional<std::string> addressOf(const boost::urls::url& base, std::string_view name) {
    // "." and ".." would resolve to the base folder or its parent, not to a file in it.
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string_view::npos) {
        // A name containing "/" could reach a subfolder or, when it starts with "/", the server
        // root, so only a single path segment gets through.
        return std::nullopt;
    }
    auto ref = boost::urls::parse_uri_reference(name);
    // A colon before any "/" parses as a scheme, so "a:b" would resolve to an address of its own
    // instead of one below the base. It is refused here.
    if (!ref || ref->has_scheme()) {
        return std::nullopt;
    }
    boost::urls::url target;
    if (!boost::urls::resolve(base, *ref, target)) {
        return std::nullopt;
    }
    return std::string(target.buffer());
}

} // namespace

Result<std::string> fetch(App& app, const Context& ctx, std::string_view name, std::size_t limit,
                          std::function<void(std::string_view)> onBodyPiece) {
    std::optional<std::string> address = addressOf(app.baseURL, name);
    if (!address) {
        return fail(Error::technical("ungültiger Dateiname"));
    }
    Context own = ctx.withTimeout(fetchTimeLimit);
    // The guard cancels only the derived context, and it does so on every return path, including
    // failures; the caller's ctx is left running.
    struct EndGuard {
        const Context& c;
        ~EndGuard() { c.cancel(); }
    } endOnReturn{own};

    HttpRequest request{
        .url = std::move(*address),
        .headers = {{"Cache-Control", "no-cache"}, {"User-Agent", "Baulotse/" + app.version}},
        .limit = limit,
        .readBody = ReadBody::onlyOn200,
        .onBodyPiece = std::move(onBodyPiece),
    };
    Result<HttpResponse> response = app.client->get(own, request);
    if (!response) {
        return fail(response.error());
    }
    // Because of ReadBody::onlyOn200, the body of any other status, redirects included, is never
    // read; only the status number is reported.
    if (response->status != 200) {
        return fail(Error::technical("HTTP " + std::to_string(response->status)));
    }
    // Checked here as well, so a body that came back longer than limit is never returned, whatever
    // the client did.
    if (response->body.size() > limit) {
        return fail(Error::technical("Antwort ist zu groß"));
    }
    return std::move(response->body);
}

Result<std::shared_ptr<const release::Manifest>> manifest(App& app, const Context& ctx,
                                                          Freshness freshness) {
    // Held across the fetch: one manifest request at a time, and a waiting caller usually
    // finds the manifest just stored.
    std::lock_guard lock(app.cacheMu);
    // The cache is only served when it is younger than the freshness window, using a strict
    // comparison. A manifest stored at t is served at t+59 s, but at exactly t+60 s it is fetched
    // again.
    if (freshness == Freshness::cachedOK && app.cached &&
        std::chrono::steady_clock::now() - app.cachedAt < manifestFreshness) {
        return app.cached;
    }
    Result<std::string> bytes = fetch(app, ctx, manifestFileName, release::maxManifestSize);
    if (!bytes) {
        // The function returns before the cache is assigned, so a failed fetch leaves the previous
        // manifest and its time as they were.
        return fail(Error::user(unreachableMessage + bytes.error().message() + ")"));
    }
    release::Result<release::Manifest> verified = release::Verify(*bytes, app.publicKey);
    if (!verified) {
        // The reason only goes to the log; the user sees the fixed message.
        logLine("manifest verification failed: " + verified.error());
        return fail(Error::user(notAuthenticMessage));
    }
    // A new object replaces the pointer, so callers still holding the old shared_ptr keep their
    // manifest alive and unchanged.
    app.cached = std::make_shared<const release::Manifest>(std::move(*verified));
    app.cachedAt = std::chrono::steady_clock::now();
    return app.cached;
}

std::shared_ptr<const release::Manifest> cachedManifest(App& app) {
    std::lock_guard lock(app.cacheMu);
    return app.cached;
}

std::string domain(App& app) {
    std::lock_guard lock(app.cacheMu);
    return app.cached ? app.cached->Domain : app.defaultDomain;
}

Result<std::string> download(App& app, const Context& ctx, const release::Artifact& artifact) {
    // The declared size is the limit: a longer body is refused while it is being read.
    const std::size_t limit = artifact.Size > 0 ? static_cast<std::size_t>(artifact.Size) : 0;
    // Digested while it arrives: the check then costs next to nothing after the transfer.
    Sha256 digest;
    std::int64_t received = 0;
    Result<std::string> body = fetch(app, ctx, artifact.File, limit, [&](std::string_view piece) {
        digest.update(piece);
        received += static_cast<std::int64_t>(piece.size());
        // The callback runs for each piece, so progress reports the running total against the
        // declared size.
        app.progress.bytes(received, artifact.Size);
    });
    if (!body) {
        return fail(Error::user(downloadFailedMessage + body.error().message() + ")"));
    }
    // This also catches a body shorter than declared, which the limit alone lets through.
    if (static_cast<std::int64_t>(body->size()) != artifact.Size) {
        return fail(Error::user(corruptMessage));
    }
    Result<std::string> hex = digest.finishHex();
    if (!hex) {
        return fail(hex.error());
    }
    // The hex strings are compared exactly, so the manifest's digest must use the same letter case
    // as finishHex.
    if (*hex != artifact.SHA256) {
        return fail(Error::user(corruptMessage));
    }
    return body;
}

// ---- endpoints --------------------------------------------------------------------------

Result<boost::json::value> apiTemplate(App& app, const Context& ctx, const ApiRequest&) {
    // A manifest cached within the freshness window is enough here; only the update endpoint
    // insists on a fresh one.
    auto current = manifest(app, ctx, Freshness::cachedOK);
    if (!current) {
        return fail(current.error());
    }
    const release::Manifest& m = **current;
    std::string version = m.Template.Version;
    std::string published = m.Published.Format();
    auto newer = release::CompareVersions(m.App.Version, app.version);
    // If CompareVersions fails, or the offered app version is not newer, the answer has no
    // "app_update" key.
    if (newer && *newer > 0) {
        // sortedObject puts the keys in name order: app_update, app_version, domain, published,
        // version.
        return sortedObject({{"version", boost::json::string(version)},
                             {"published", boost::json::string(published)},
                             {"domain", boost::json::string(m.Domain)},
                             {"app_version", boost::json::string(app.version)},
                             {"app_update", boost::json::string(m.App.Version)}});
    }
    return sortedObject({{"version", boost::json::string(version)},
                         {"published", boost::json::string(published)},
                         {"domain", boost::json::string(m.Domain)},
                         {"app_version", boost::json::string(app.version)}});
}

Result<boost::json::value> apiOpenDownload(App& app, const Context&, const ApiRequest&) {
    // The base address is the operator's page from which the current release is fetched.
    if (Status opened = app.platform->openURL(std::string(app.baseURL.buffer())); !opened) {
        return fail(opened.error());
    }
    // An empty JSON string is the whole answer on success.
    return boost::json::string();
}

} // namespace baulotse
