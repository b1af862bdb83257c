#pragma once
/// The client of the operator's template server: "manifest.json" fetched and verified, the
/// last verified manifest kept in the application record (fresh for 60 seconds), the
/// template archive downloaded and checked against the manifest, and the operator's domain.
///
/// Every network access ends when the context passed in ends (the action context of the API
/// request). `cacheMu` is held for the whole of `manifest`, network access included; no
/// other lock is taken while it is held.

#include "app/app.h"
#include "base/context.h"
#include "base/error.h"
#include "internal/release/release.h"

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace baulotse {

/// The name of the manifest on the template server.
inline constexpr std::string_view manifestFileName = "manifest.json";
/// How long a verified manifest serves `manifest` without `Freshness::fresh`.
inline constexpr std::chrono::seconds manifestFreshness{60};
/// The time limit of one `fetch` (inside the HTTP client's own limit of 180 seconds).
inline constexpr std::chrono::seconds fetchTimeLimit{120};

/// Whether `manifest` may answer from the cache.
enum class Freshness {
    cachedOK, ///< a cached manifest younger than `manifestFreshness` is returned as it is
    fresh     ///< always fetched anew (project creation)
};

/// One GET of the file `name` in the template server's base folder, its body limited to
/// `limit` bytes. `name` must be a bare relative name (no scheme, no "/", not "." or "..");
/// else "ungültiger Dateiname" without any request. The request carries "Cache-Control:
/// no-cache" and "User-Agent: Baulotse/<version>" and ends after 120 seconds or with `ctx`.
/// Errors (all technical): the HTTP client's transport error unchanged, "HTTP <status>" for
/// any status but 200 (redirects included; the body is not read), "Antwort ist zu groß" when
/// the body is longer than `limit`.
/// `onBodyPiece`, when given, sees the body piece by piece as it arrives (see `HttpRequest`).
Result<std::string> fetch(App& app, const Context& ctx, std::string_view name, std::size_t limit,
                          std::function<void(std::string_view)> onBodyPiece = {});

/// A verified manifest: the cached one when allowed and fresh, else "manifest.json" fetched
/// and checked by `release::Verify` with the built-in key, then stored in the cache.
/// Errors are user errors: "Der Vorlagen-Server ist nicht erreichbar. Bitte
/// Internetverbindung prüfen. (<fetch error>)", or, after logging "manifest verification
/// failed: <reason>", "Die Vorlage konnte nicht als echt bestätigt werden und wird aus
/// Sicherheitsgründen nicht verwendet." A failure never changes the cache. The manifest
/// returned is never changed afterwards.
Result<std::shared_ptr<const release::Manifest>>
manifest(App& app, const Context& ctx, Freshness freshness = Freshness::cachedOK);

/// The last verified manifest whatever its age, without network access; null before the
/// first success.
std::shared_ptr<const release::Manifest> cachedManifest(App& app);

/// The operator's domain: the cached manifest's, else the built-in `App::defaultDomain`.
/// Never fetches.
std::string domain(App& app);

/// The artefact's file, accepted only when its length equals `artifact.Size` and its SHA-256
/// digest equals `artifact.SHA256`. Errors are user errors: "Die Vorlage konnte nicht
/// heruntergeladen werden. (<fetch error>)" (a body longer than the declared size is a fetch
/// error), "Die heruntergeladene Vorlage ist beschädigt oder wurde verändert. Bitte später
/// erneut versuchen." for a wrong length or digest. The digest is taken while the bytes
/// arrive, and the bytes so far are reported to `App::progress` against the declared size.
/// Takes no lock but the progress's own.
Result<std::string> download(App& app, const Context& ctx, const release::Artifact& artifact);

} // namespace baulotse
