/*
 * Resolves a tool key through a fixed table to a package identifier and a download page, then
 * starts either a package manager console or the browser; the two API handlers decode the request,
 * call install or githubLogin, and return the user's next step as a JSON string.
 */
#include "commands/install.h"

#include "commands/invocations.h"
#include "commands/runner.h"
#include "server/endpoints.h"

#include <array>
#include <utility>

namespace baulotse {

namespace {

// The keys are compared exactly, so they must stay lower-case to match what requests send.
constexpr std::array<std::pair<std::string_view, InstallEntry>, 4> installTable{{
    {"git", {.id = "Git.Git", .page = "https://git-scm.com/downloads/win"}},
    {"node", {.id = "OpenJS.NodeJS.LTS", .page = "https://nodejs.org/"}},
    {"vscode", {.id = "Microsoft.VisualStudioCode", .page = "https://code.visualstudio.com/"}},
    {"gh", {.id = "GitHub.cli", .page = "https://cli.github.com/"}},
}};

} // namespace

std::optional<InstallEntry> installEntry(std::string_view tool) {
    // A linear search with a case-sensitive comparison: "Git" or "GIT" finds nothing.
    for (const auto& [key, entry] : installTable) {
        if (key == tool) {
            return entry;
        }
    }
    return std::nullopt;
}

Result<std::string> install(App& app, std::string_view tool) {
    std::optional<InstallEntry> entry = installEntry(tool);
    if (!entry) {
        return fail(Error::user("Unbekanntes Programm."));
    }
    // Only the presence of winget on the search path chooses the console; the call returns as soon
    // as the window is open, before the installation has finished.
    if (app.platform->findTool("winget")) {
        // Only the table's identifier enters the command line; the request's text served
        // for the lookup alone.
        Status opened = app.platform->openConsole(app.home, "Installation",
                                                  invocations::wingetInstallChain(entry->id),
                                                  commandEnv(app, EnvMode::lenient));
        // The platform's error is passed on unchanged, so it stays technical and is shown behind
        // the technical prefix.
        if (!opened) {
            return fail(opened.error());
        }
        return std::string("Die Installation läuft im neuen Fenster. Bitte dort bestätigen und "
                           "danach „Erneut prüfen“ klicken.");
    }
    // Without winget, the download page of the same table entry is opened instead.
    Status opened = app.platform->openURL(std::string(entry->page));
    if (!opened) {
        return fail(opened.error());
    }
    return std::string("Die Download-Seite wurde im Browser geöffnet. Nach der Installation "
                       "„Erneut prüfen“ klicken.");
}

Status githubLogin(App& app) {
    // The check comes first, so a missing GitHub CLI never opens an empty console window.
    if (!app.platform->findTool("gh")) {
        return fail(Error::user("Bitte zuerst GitHub CLI installieren."));
    }
    return app.platform->openConsole(app.home, "GitHub-Anmeldung", invocations::ghLoginChain(),
                                     commandEnv(app, EnvMode::lenient));
}

Result<boost::json::value> apiInstall(App& app, const Context&, const ApiRequest& request) {
    auto body = decode<InstallRequest>(request);
    // A request that does not decode ends here with the decoder's own error; install is never
    // called.
    if (!body) {
        return fail(body.error());
    }
    auto message = install(app, body->tool);
    if (!message) {
        return fail(message.error());
    }
    return boost::json::value(*message);
}

Result<boost::json::value> apiGithubLogin(App& app, const Context&, const ApiRequest&) {
    // Success means only that the window started; whether the sign-in worked is learned later,
    // from the next check.
    if (Status started = githubLogin(app); !started) {
        return fail(started.error());
    }
    return boost::json::value(
        "Die Anmeldung läuft im neuen Fenster. Bitte den Anweisungen folgen.");
}

} // namespace baulotse
