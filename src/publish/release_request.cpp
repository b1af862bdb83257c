/*
 * Builds the release request from the project's workflow runs. composeReleaseRequest fetches the
 * runs with builds and picks the successful run for HEAD with findReleaseBuild. It renders the
 * message with releaseText and, when the cached manifest carries an operator address, turns
 * subject and body into a mailto link with mailtoEncode. apiReleaseRequest calls manifest before
 * composeReleaseRequest, which reads only the cached manifest. It opens the link only when the
 * request body asks for mail.
 */
#include "publish/release_request.h"

#include "base/log.h"
#include "internal/release/release.h"
#include "projects/project_list.h"
#include "publish/builds.h"
#include "publish/changes.h"
#include "server/api.h"
#include "server/endpoints.h"
#include "template/template_client.h"

#include <array>

namespace baulotse {

namespace {

// Takes the byte as unsigned char, so every byte of 0x80 and above falls through to the mark
// search, is not found and gets escaped.
bool keptInMailto(unsigned char c) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
        return true;
    }
    constexpr std::string_view marks = "$&+-.:=@_~";
    return marks.find(static_cast<char>(c)) != std::string_view::npos;
}

} // namespace

Result<buildRun> findReleaseBuild(const std::vector<buildRun>& runs, std::string_view head) {
    bool running = false;
    // Runs are scanned in list order and the first completed, successful match wins. A completed
    // run with another conclusion is skipped without setting `running`. So if the only matching
    // run failed, the result is the "no successful build" error, not the "still running" one.
    for (const buildRun& r : runs) {
        if (r.headSha != head || r.headBranch != "main" || r.event != "push" ||
            r.workflowName != releaseWorkflow) {
            continue;
        }
        if (r.status != "completed") {
            running = true;
            continue;
        }
        if (r.conclusion == "success") {
            return r;
        }
    }
    // An unfinished run only decides which error is given; a later successful run of the same
    // commit still wins in the loop.
    if (running) {
        return fail(Error::user("Der Build für den aktuellen Stand läuft noch. Bitte in ein "
                                "paar Minuten erneut versuchen."));
    }
    return fail(Error::user("Für den aktuellen Stand gibt es noch keinen erfolgreichen Build. "
                            "Bitte Änderungen hochladen und unter „Build-Status“ prüfen."));
}

std::string releaseText(std::string_view project, std::string_view address,
                        std::string_view repository, const buildRun& build) {
    const std::array<std::string, 13> lines = {
        "Hallo,",
        "",
        "bitte prüfe und veröffentliche folgende Version:",
        "",
        "Projekt: " + std::string(project),
        "Gewünschte Adresse: " + std::string(address),
        "Repository: " + std::string(repository),
        "Erfolgreicher Build: " + build.url,
        "Commit: " + build.headSha,
        "",
        "Der Image-Verweis (sha256) steht in der Zusammenfassung des Builds.",
        "",
        "Danke!",
    };
    // The first line is taken on its own and every later line is preceded by a line feed, so the
    // text has twelve line feeds and none at the end.
    std::string text = lines.front();
    for (std::size_t i = 1; i < lines.size(); ++i) {
        text += '\n';
        text += lines[i];
    }
    return text;
}

std::string mailtoEncode(std::string_view text) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    // Three bytes per input byte is the worst case, since each escaped byte becomes "%" plus two
    // hex digits.
    out.reserve(text.size() * 3);
    for (char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (keptInMailto(c)) {
            out += ch;
        } else {
            out += '%';
            // High nibble first: a line feed (0x0A) gives "%0A", a blank (0x20) gives "%20".
            out += hex[c >> 4];
            out += hex[c & 0x0F];
        }
    }
    return out;
}

Result<ReleaseRequestDraft> composeReleaseRequest(App& app, const Context& ctx,
                                                  const std::string& folder,
                                                  const projectMeta& meta) {
    auto list = builds(app, ctx, folder);
    if (!list) {
        return fail(list.error());
    }
    auto build = findReleaseBuild(list->runs, list->head);
    if (!build) {
        return fail(build.error());
    }
    const std::string address = "https://" + meta.project + "." + domain(app);
    ReleaseRequestDraft draft;
    draft.record.text = releaseText(meta.project, address, list->repo.webURL(), *build);
    // A failing `changes` call is ignored here; only a successful, non-empty list adds the
    // warning.
    if (auto local = changes(app, ctx, folder, ContentScan::on); local && !local->empty()) {
        draft.record.warning = "Es gibt lokale Änderungen, die noch nicht hochgeladen sind. Die "
                               "Anfrage bezieht sich auf den hochgeladenen Stand.";
    }
    std::shared_ptr<const release::Manifest> cached = cachedManifest(app);
    // A missing cache or an empty address leaves mailLink empty and canMail false, which
    // apiReleaseRequest turns into an error only when mail was asked for.
    if (cached && !cached->OperatorEmail.empty()) {
        draft.record.canMail = true;
        draft.mailLink = "mailto:" + cached->OperatorEmail +
                         "?subject=" + mailtoEncode("Freigabeanfrage: " + meta.project) +
                         "&body=" + mailtoEncode(draft.record.text);
    }
    return draft;
}

Result<boost::json::value> apiReleaseRequest(App& app, const Context& ctx,
                                             const ApiRequest& request) {
    auto body = decode<ReleaseRequestBody>(request);
    if (!body) {
        return fail(body.error());
    }
    auto found = project(app, body->path);
    if (!found) {
        return fail(found.error());
    }
    // A stale manifest is refreshed when the server answers; otherwise the last verified
    // one still names the operator's address.
    if (auto current = manifest(app, ctx, Freshness::cachedOK); !current) {
        logLine("release request without current manifest: " + current.error().message());
    }
    auto draft = composeReleaseRequest(app, ctx, found->folder, found->meta);
    if (!draft) {
        return fail(draft.error());
    }
    // Without a mail request the draft is returned as text even when no mail link exists.
    if (body->mail) {
        if (draft->mailLink.empty()) {
            return fail(Error::user("Es ist keine E-Mail-Adresse für Freigaben hinterlegt."));
        }
        if (Status opened = app.platform->openURL(draft->mailLink); !opened) {
            return fail(opened.error());
        }
    }
    return boost::json::value(toJSON(draft->record));
}

} // namespace baulotse
