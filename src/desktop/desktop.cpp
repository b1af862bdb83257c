/*
 * Carries out the page's desktop requests: each endpoint decodes its body and hands it to
 * `openTarget`, to `runTask` or to the platform's folder dialog, then wraps the resulting text in
 * a JSON string, or the chosen folder in an object. Both handlers first look up the project by its
 * path, then dispatch on an exact target or task name, and pass platform failures on unchanged.
 * The preview task also starts a background watcher that opens the browser once the development
 * server answers.
 */
#include "desktop/desktop.h"

#include "commands/runner.h"
#include "desktop/allowed_url.h"
#include "desktop/preview.h"
#include "projects/project_list.h"
#include "publish/changes.h"
#include "server/endpoints.h"
#include "template/template_client.h"

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

namespace baulotse {

namespace {

constexpr const char* unknownAction = "Unbekannte Aktion.";

// Turns a platform `Status` into the reply: its error when it failed, otherwise `reply`, which
// stays empty unless the caller gives a text, as only the editor branch does.
Result<std::string> opened(const Status& status, std::string reply = {}) {
    if (!status) {
        return fail(status.error());
    }
    return reply;
}

} // namespace

ConsoleChain testChain() {
    return ConsoleChain{{
        ConsoleChain::run({"npm", "ci"}),
        ConsoleChain::run({"npm", "test"}),
        ConsoleChain::echo(),
        ConsoleChain::echo("ALLES IN ORDNUNG: Pruefung und Build erfolgreich."),
    }};
}

ConsoleChain previewChain() {
    return ConsoleChain{{
        ConsoleChain::run({"npm", "ci"}),
        ConsoleChain::run({"npm", "run", "dev"}),
    }};
}

Result<std::string> openTarget(App& app, const Context& ctx, const OpenRequest& request) {
    // The project lookup comes first, so an unknown path fails with `project`'s error even when
    // the target name is unknown too.
    auto found = project(app, request.path);
    if (!found) {
        return fail(found.error());
    }
    const Platform& platform = *app.platform;
    const std::string& target = request.target;

    if (target == "folder") {
        return opened(platform.openFolder(found->folder));
    }
    if (target == "vscode") {
        std::optional<std::string> program = platform.findVSCode();
        if (!program) {
            return fail(Error::user(
                "Visual Studio Code ist nicht installiert. Bitte in Schritt 1 einrichten."));
        }
        return opened(platform.launchVSCode(*program, found->folder), "VS Code wird geöffnet …");
    }
    if (target == "website") {
        return opened(platform.openURL("https://" + found->meta.project + "." + domain(app)));
    }
    // Unknown names are refused before the remote is read, so only "github", "actions" and "run"
    // reach `originRepo`.
    if (target != "github" && target != "actions" && target != "run") {
        return fail(Error::user(unknownAction));
    }

    // Whatever keeps the remote from being read, the project counts as not published.
    auto repo = originRepo(app, ctx, found->folder);
    if (!repo) {
        return fail(Error::user("Bitte das Projekt zuerst auf GitHub veröffentlichen."));
    }
    if (target == "github") {
        return opened(platform.openURL(repo->webURL()));
    }
    if (target == "actions") {
        return opened(platform.openURL(repo->actionsURL()));
    }
    // Only this project's run itself: another repository, the owner in other letter case,
    // or anything after the run's number (a further path, a query, a fragment) is refused.
    if (!isRunURL(request.url, repo->runURLPrefix()) || !allowedURL(app, request.url)) {
        // Both checks must pass: the prefix match ties the address to this repository's runs, and
        // `allowedURL` additionally demands https on an admitted host.
        return fail(Error::user("Ungültiger Link."));
    }
    return opened(platform.openURL(request.url));
}

Result<std::string> runTask(App& app, const RunRequest& request) {
    auto found = project(app, request.path);
    if (!found) {
        return fail(found.error());
    }
    const Platform& platform = *app.platform;
    // Checked before the task name, so without Node.js even an unknown task reports the missing
    // Node.js.
    if (!platform.findTool("node")) {
        return fail(Error::user("Node.js fehlt. Bitte zuerst in Schritt 1 einrichten."));
    }
    if (request.task == "test") {
        return opened(platform.openConsole(found->folder, "Pruefen und bauen", testChain(),
                                           commandEnv(app, EnvMode::lenient)),
                      "Prüfung und Build laufen im neuen Fenster.");
    }
    if (request.task == "preview") {
        Status started = platform.openConsole(found->folder, "Vorschau", previewChain(),
                                              commandEnv(app, EnvMode::lenient));
        if (!started) {
            return fail(started.error());
        }
        // Started only after the console opened; if opening failed, the error was returned above
        // and no watcher runs. The call returns at once, leaving the connection attempts to the
        // watcher's own thread.
        startPreviewWatcher(platform, std::string(previewAddress), std::string(previewPage));
        return std::string("Die Vorschau startet im neuen Fenster und öffnet sich gleich im "
                           "Browser. Zum Beenden das Fenster schließen.");
    }
    return fail(Error::user(unknownAction));
}

// ---- endpoints ----------------------------------------------------------------------------

Result<boost::json::value> apiOpen(App& app, const Context& ctx, const ApiRequest& request) {
    // A body that does not decode is refused before any project is looked up; the text reply
    // becomes a JSON string, so an empty reply is "".
    auto body = decode<OpenRequest>(request);
    if (!body) {
        return fail(body.error());
    }
    auto reply = openTarget(app, ctx, *body);
    if (!reply) {
        return fail(reply.error());
    }
    return boost::json::value(*reply);
}

Result<boost::json::value> apiRun(App& app, const Context&, const ApiRequest& request) {
    auto body = decode<RunRequest>(request);
    if (!body) {
        return fail(body.error());
    }
    auto reply = runTask(app, *body);
    if (!reply) {
        return fail(reply.error());
    }
    return boost::json::value(*reply);
}

Result<boost::json::value> apiPickFolder(App& app, const Context&, const ApiRequest& request) {
    auto body = decode<PathRequest>(request);
    if (!body) {
        return fail(body.error());
    }
    // The dialog has no time limit: the action's context does not end it, and the
    // exclusive lock stays held until the user closes it.
    auto chosen = app.platform->pickFolder(body->path);
    if (!chosen) {
        return fail(chosen.error());
    }
    boost::json::object reply;
    // The reply is an object with the single key "path" holding the folder the dialog returned.
    reply["path"] = *chosen;
    return boost::json::value(std::move(reply));
}

} // namespace baulotse
