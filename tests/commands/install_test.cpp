/*
 * Tests `install` and `githubLogin`, which start a tool's installation or the sign-in through the
 * App's platform, and their endpoints `apiInstall` and `apiGithubLogin`. The fixture wires a
 * RecordingPlatform into an App. Each test calls a command, then reads back the platform's
 * recorded calls to check the operation, folder, title, command chain and environment. Whether
 * `platform.tools` holds the package manager decides between a console that runs it and the tool's
 * download page in the browser. Failures are planted on the recording platform beforehand and must
 * come back unchanged.
 */
#include "commands/install.h"
#include "commands/runner.h"
#include "server/endpoints.h"
#include "support/recording_platform.h"

#include <array>
#include <gtest/gtest.h>
#include <string_view>

namespace baulotse {
namespace {

// The sentence `install` returns after starting a console. `apiInstall` must answer it unchanged
// as a JSON string.
constexpr std::string_view installStarted =
    "Die Installation läuft im neuen Fenster. Bitte dort bestätigen und danach „Erneut "
    "prüfen“ klicken.";
// Returned instead of `installStarted` when no package manager is found and only a browser page
// was opened.
constexpr std::string_view pageOpened =
    "Die Download-Seite wurde im Browser geöffnet. Nach der Installation „Erneut prüfen“ "
    "klicken.";

class InstallTest : public ::testing::Test {
protected:
    // The search path holds two semicolon-separated Windows folders. The home folder set here is
    // the folder every console must open in.
    InstallTest() {
        platform.path =
            "C:\\Windows\\System32;C:\\Users\\anna\\AppData\\Local\\Microsoft\\WindowsApps";
        app.platform = &platform;
        app.home = "C:\\Users\\anna";
    }

    // Registering the package manager in `platform.tools` is what switches `install` from opening
    // a download page to opening a console. Tests that skip this see only `openURL` calls.
    void withPackageManager() {
        platform.tools["winget"] =
            "C:\\Users\\anna\\AppData\\Local\\Microsoft\\WindowsApps\\winget.exe";
    }

    testing::RecordingPlatform platform;
    App app;
};

TEST_F(InstallTest, PackageManagerRunsInAConsoleInTheHomeFolder) {
    withPackageManager();
    // Each accepted tool key maps to the package id that must follow `--id` in the rendered
    // command. The array order is also the order of the recorded calls.
    constexpr std::array<std::pair<std::string_view, std::string_view>, 4> packages{{
        {"git", "Git.Git"},
        {"node", "OpenJS.NodeJS.LTS"},
        {"vscode", "Microsoft.VisualStudioCode"},
        {"gh", "GitHub.cli"},
    }};
    for (const auto& [tool, id] : packages) {
        auto message = install(app, tool);
        ASSERT_TRUE(message) << message.error().message();
        EXPECT_EQ(*message, installStarted);
    }
    // One recorded call per `install`, in order, so `calls[i]` belongs to `packages[i]`.
    std::vector<testing::PlatformCall> calls = platform.calls();
    ASSERT_EQ(calls.size(), packages.size());
    for (std::size_t i = 0; i < packages.size(); ++i) {
        EXPECT_EQ(calls[i].operation, "openConsole");
        EXPECT_EQ(calls[i].folder, "C:\\Users\\anna");
        EXPECT_EQ(calls[i].title, "Installation");
        // The steps are joined with `&&`, so the closing notice is echoed only when the package
        // manager exits successfully.
        EXPECT_EQ(renderForCmd(calls[i].chain),
                  "winget install --id " + std::string(packages[i].second) +
                      " --exact --source winget --accept-package-agreements "
                      "--accept-source-agreements && echo. && echo Installation abgeschlossen. "
                      "Dieses Fenster schliessen und im Baulotsen auf Erneut pruefen klicken.");
        // The console gets the lenient environment, not the strict one used for the program's own
        // runs.
        EXPECT_EQ(calls[i].environment, commandEnv(app, EnvMode::lenient));
    }
}

TEST_F(InstallTest, WithoutPackageManagerTheDownloadPageOpens) {
    constexpr std::array<std::pair<std::string_view, std::string_view>, 4> pages{{
        {"git", "https://git-scm.com/downloads/win"},
        {"node", "https://nodejs.org/"},
        {"vscode", "https://code.visualstudio.com/"},
        {"gh", "https://cli.github.com/"},
    }};
    for (const auto& [tool, page] : pages) {
        auto message = install(app, tool);
        ASSERT_TRUE(message) << message.error().message();
        EXPECT_EQ(*message, pageOpened);
        // Each iteration checks only the newest call. The size check after the loop proves that
        // each tool opened exactly one page.
        ASSERT_FALSE(platform.calls().empty());
        EXPECT_EQ(platform.calls().back().operation, "openURL");
        EXPECT_EQ(platform.calls().back().target, page);
    }
    EXPECT_EQ(platform.calls().size(), pages.size());
}

TEST_F(InstallTest, UnknownToolStartsNothing) {
    withPackageManager();
    // Matching is exact: other capitalisation, a trailing space, the empty string and the package
    // manager's own name are all refused.
    for (std::string_view tool : {"Git", "github", "GH", "", "winget", "git "}) {
        auto message = install(app, tool);
        ASSERT_FALSE(message) << tool;
        EXPECT_TRUE(message.error().isUser());
        EXPECT_EQ(message.error().message(), "Unbekanntes Programm.");
    }
    // Refusal happens before any platform call, so nothing was recorded.
    EXPECT_TRUE(platform.calls().empty());
}

TEST_F(InstallTest, FailureToStartIsPassedOn) {
    // With no package manager registered, this planted error hits the `openURL` call. It must
    // arrive with its text and technical kind intact.
    platform.failure = Error::technical("ShellExecuteW: access denied");
    auto page = install(app, "node");
    ASSERT_FALSE(page);
    EXPECT_EQ(page.error().message(), "ShellExecuteW: access denied");
    EXPECT_EQ(page.error().kind(), ErrorKind::technical);

    // Now the console start fails instead, and its error is passed on the same way.
    withPackageManager();
    platform.failure = Error::technical("CreateProcessW: not found");
    auto console = install(app, "node");
    ASSERT_FALSE(console);
    EXPECT_EQ(console.error().message(), "CreateProcessW: not found");
}

TEST_F(InstallTest, SignInRunsInAConsoleWhenTheGitHubCliIsThere) {
    // Without `gh` in `platform.tools`, `githubLogin` refuses with a user error and starts
    // nothing.
    Status missing = githubLogin(app);
    ASSERT_FALSE(missing);
    EXPECT_TRUE(missing.error().isUser());
    EXPECT_EQ(missing.error().message(), "Bitte zuerst GitHub CLI installieren.");
    EXPECT_TRUE(platform.calls().empty());

    platform.tools["gh"] = "C:\\Program Files\\GitHub CLI\\gh.exe";
    ASSERT_TRUE(githubLogin(app));
    ASSERT_EQ(platform.calls().size(), 1u);
    const testing::PlatformCall call = platform.calls().front();
    EXPECT_EQ(call.operation, "openConsole");
    EXPECT_EQ(call.folder, "C:\\Users\\anna");
    EXPECT_EQ(call.title, "GitHub-Anmeldung");
    // `setup-git` runs only after a successful web login because of `&&`. Both steps name the host
    // explicitly.
    EXPECT_EQ(renderForCmd(call.chain),
              "gh auth login --hostname github.com --git-protocol https --web && gh auth "
              "setup-git --hostname github.com && echo. && echo Anmeldung abgeschlossen. Dieses "
              "Fenster schliessen und im Baulotsen auf Erneut pruefen klicken.");
    EXPECT_EQ(call.environment, commandEnv(app, EnvMode::lenient));
}

// Builds an ApiRequest as an endpoint receives it: JSON content type and a body within the size
// limit.
ApiRequest jsonRequest(std::string path, std::string body) {
    return {.path = std::move(path),
            .contentType = "application/json",
            .body = std::move(body),
            .bodyOverLimit = false};
}

TEST_F(InstallTest, EndpointsAnswerTheSentence) {
    withPackageManager();
    auto installed =
        apiInstall(app, Context::background(), jsonRequest("/api/install", R"({"tool":"vscode"})"));
    ASSERT_TRUE(installed) << installed.error().message();
    EXPECT_EQ(*installed, boost::json::value(installStarted));

    // The extra field `x` makes the whole request invalid, so the endpoint accepts no fields
    // besides `tool`.
    auto refused = apiInstall(app, Context::background(),
                              jsonRequest("/api/install", R"({"tool":"vscode","x":1})"));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "Ungültige Anfrage.");

    auto unknown =
        apiInstall(app, Context::background(), jsonRequest("/api/install", R"({"tool":"Git"})"));
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.error().message(), "Unbekanntes Programm.");

    platform.tools["gh"] = "C:\\Program Files\\GitHub CLI\\gh.exe";
    auto login = apiGithubLogin(app, Context::background(), jsonRequest("/api/github-login", "{}"));
    ASSERT_TRUE(login) << login.error().message();
    EXPECT_EQ(*login,
              boost::json::value("Die Anmeldung läuft im neuen Fenster. Bitte den Anweisungen "
                                 "folgen."));
    // Only the accepted install and the sign-in reached the platform; the refused and unknown
    // requests recorded nothing.
    EXPECT_EQ(platform.calls().size(), 2u);
}

} // namespace
} // namespace baulotse
