// The tool check against stand-ins: shell scripts for Node.js, the gh stand-in of
// tests/support and the real Git.

#include "base/text.h"
#include "commands/invocations.h"
#include "commands/runner.h"
#include "commands/tools.h"
#include "platform/os.h"
#include "server/endpoints.h"
#include "support/recording_platform.h"
#include "support/self_process.h"
#include "support/test_server.h"

#include <array>
#include <atomic>
#include <boost/json/serialize.hpp>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <thread>

namespace baulotse {
namespace {

namespace fs = std::filesystem;

/// The full path of `name` on this process's PATH; empty when it is not there.
std::string onPath(const std::string& name) {
    // Scans the colon-separated PATH. `start <= size` lets the loop also see an empty last folder,
    // and empty folders are skipped. The error code keeps `is_regular_file` from throwing on
    // unreadable folders. The first regular file found wins.
    std::string path = os::getEnv("PATH").value_or("");
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find(':', start);
        std::string folder = path.substr(start, end - start);
        std::error_code ec;
        fs::path candidate = toPath(folder) / name;
        if (!folder.empty() && fs::is_regular_file(candidate, ec)) {
            return fromPath(candidate);
        }
        if (end == std::string::npos) {
            break;
        }
        start = end + 1;
    }
    return {};
}

/// A fresh folder for one test, removed afterwards.
fs::path freshFolder(std::string_view tag) {
    // The process id plus a counter keep folders apart within this process and across parallel
    // test processes. `remove_all` clears leftovers from an earlier run that reused the name.
    static std::atomic<int> serial{0};
    fs::path folder =
        fs::temp_directory_path() / ("baulotse-" + std::string(tag) + "-" +
                                     std::to_string(::getpid()) + "-" + std::to_string(serial++));
    fs::remove_all(folder);
    fs::create_directories(folder);
    return folder;
}

void writeFile(const fs::path& file, std::string_view content) {
    // Binary mode writes the content byte for byte, so scripts keep plain line feeds.
    std::ofstream(file, std::ios::binary) << content;
}

/// Git, Node.js, the editor and the GitHub CLI as stand-ins; the gh stand-in reads its
/// fixture folder from GH_STUB_DIR.
class ToolCheckTest : public ::testing::Test {
protected:
    // `GH_STUB_DIR` is saved before being pointed at this test's folder. `git` is whatever PATH
    // provides, and `gh` is the stub in the source tree. With `node` at version 24 and an account
    // file present, every row passes unless a test changes something.
    ToolCheckTest() : folder_(freshFolder("tools")) {
        fs::create_directories(ghDir());
        savedStubDir_ = os::getEnv("GH_STUB_DIR");
        testing::setEnvironment("GH_STUB_DIR", fromPath(ghDir()));
        platform.tools = {{"git", onPath("git")},
                          {"gh", std::string(BAULOTSE_SOURCE_DIR) + "/tests/support/gh-stub"}};
        platform.vscode = "/opt/code/bin/code";
        platform.path = os::getEnv("PATH").value_or("");
        app.platform = &platform;
        node("v24.11.1");
        signIn(R"({"login":"octo-user","id":4711,"name":"Octo User","site_admin":false})");
    }
    ~ToolCheckTest() override {
        // Puts the stub variable back and deletes the test's folder.
        testing::setEnvironment("GH_STUB_DIR", savedStubDir_);
        fs::remove_all(folder_);
    }

    fs::path ghDir() const { return folder_ / "gh"; }

    /// A Node.js stand-in that prints `version` and exits with `code`.
    void node(std::string_view version, int code = 0) {
        // The script prints the version with `printf '%s\n'` and exits with `code`; `owner_all`
        // makes it executable.
        fs::path script = folder_ / "node";
        writeFile(script, "#!/bin/sh\nprintf '%s\\n' '" + std::string(version) + "'\nexit " +
                              std::to_string(code) + "\n");
        fs::permissions(script, fs::perms::owner_all);
        platform.tools["node"] = fromPath(script);
    }

    // The stub treats the presence of `account.json` as signed in; `signOut` removes it.
    void signIn(std::string_view account) { writeFile(ghDir() / "account.json", account); }
    void signOut() { fs::remove(ghDir() / "account.json"); }

    // Throws when no row has the key, so a missing row fails the test instead of being read as a
    // default.
    const toolStatus& rowOf(const toolsReport& report, std::string_view key) {
        for (const toolStatus& row : report.tools) {
            if (row.key == key) {
                return row;
            }
        }
        throw std::logic_error("no row " + std::string(key));
    }

    fs::path folder_;
    std::optional<std::string> savedStubDir_;
    testing::RecordingPlatform platform;
    App app;
};

TEST_F(ToolCheckTest, AllFiveInPlaceMakeReady) {
    // An empty entry means `onPath` found no `git`.
    ASSERT_FALSE(platform.tools["git"].empty()) << "git is needed on PATH for this test";
    toolsReport report = checkTools(app, Context::background());

    ASSERT_EQ(report.tools.size(), 5u);
    // The five rows come in this fixed order with these labels.
    std::array<std::string_view, 5> keys{"git", "node", "vscode", "gh", "github"};
    std::array<std::string_view, 5> labels{"Git", "Node.js", "Visual Studio Code", "GitHub CLI",
                                           "GitHub-Anmeldung"};
    for (std::size_t i = 0; i < keys.size(); ++i) {
        EXPECT_EQ(report.tools[i].key, keys[i]);
        EXPECT_EQ(report.tools[i].label, labels[i]);
        EXPECT_TRUE(report.tools[i].ok) << keys[i] << ": " << report.tools[i].detail;
        EXPECT_EQ(report.tools[i].action, "") << keys[i];
    }
    EXPECT_TRUE(report.tools[0].detail.starts_with("git version ")) << report.tools[0].detail;
    EXPECT_EQ(report.tools[1].detail, "Version v24.11.1");
    EXPECT_EQ(report.tools[2].detail, "Installiert");
    // Only the first line of the `gh` version output is shown.
    EXPECT_EQ(report.tools[3].detail, "gh version 2.99.0 (2025-01-01)"); // first line only
    EXPECT_EQ(report.tools[4].detail, "Angemeldet als octo-user");
    EXPECT_TRUE(report.ready);
    EXPECT_EQ(report.githubUser, "octo-user");
    EXPECT_EQ(report.platform, "windows");

    // `apiTools` answers the same check as JSON, with the user under the key `github_user`.
    auto answer = apiTools(app, Context::background(), ApiRequest{});
    ASSERT_TRUE(answer);
    const boost::json::object& json = answer->as_object();
    EXPECT_EQ(json.at("ready"), true);
    EXPECT_EQ(json.at("github_user"), "octo-user");
    EXPECT_EQ(json.at("platform"), "windows");
    EXPECT_EQ(json.at("tools").as_array().size(), 5u);
}

TEST_F(ToolCheckTest, ThePageFetchedThroughTheStartAddressHasItsCheckUnderWay) {
    app.token = std::string(64, 'a');
    test::TestServer server(app);
    const fs::path calls = ghDir() / "calls.log";
    // Counts how many lines of the stub's call log equal `line`.
    auto logged = [&](std::string_view line) {
        std::ifstream in(calls);
        int count = 0;
        for (std::string got; std::getline(in, got);) {
            count += got == line ? 1 : 0;
        }
        return count;
    };
    auto signInRow = [](const test::HttpReply& reply) {
        return std::string(test::data(reply).at("tools").at(4).at("detail").as_string());
    };

    // Fetching the start page with the token starts a check in the background. The loop waits up
    // to 400 × 50 ms = 20 s for its account query.
    ASSERT_EQ(server.call("GET", "/?token=" + app.token).status, 200);
    // Nobody has asked yet, and the account query reaches the stand-in all the same.
    for (int i = 0; i < 400 && logged("api user") == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // The account query ran exactly once.
    ASSERT_EQ(logged("api user"), 1);
    EXPECT_EQ(signInRow(server.call("GET", "/api/tools")), "Angemeldet als octo-user");
    // A version count of 1 shows that `/api/tools` reused the check already under way instead of
    // starting another.
    EXPECT_EQ(logged("--version"), 1) << "the page's request takes the check under way";

    // The next request checks anew and sees the sign-out.
    signOut();
    // A later request runs a fresh check, so the version count rises to 2 and the sign-out shows.
    EXPECT_EQ(signInRow(server.call("GET", "/api/tools")),
              "Noch nicht angemeldet (oder keine Verbindung zu GitHub)");
    EXPECT_EQ(logged("--version"), 2);
}

TEST_F(ToolCheckTest, OldOrUnreadableNodeIsTooOldAndMissingNodeIsMissing) {
    struct Case {
        std::string_view printed;
        int code;
        std::string_view detail;
    };
    // An older major version, an unreadable version and empty output all count as too old. A
    // non-zero exit counts as missing even with a new enough version.
    const std::array cases{
        Case{"v22.3.0", 0, "Version v22.3.0 ist zu alt (mindestens 24)"},
        Case{"vX.1", 0, "Version vX.1 ist zu alt (mindestens 24)"},
        Case{"", 0, "Version  ist zu alt (mindestens 24)"},
        Case{"v26.0.0", 3, "Fehlt – wird für Vorschau und Build benötigt"},
    };
    for (const auto& [printed, code, detail] : cases) {
        node(printed, code);
        toolsReport report = checkTools(app, Context::background());
        const toolStatus& row = rowOf(report, "node");
        EXPECT_FALSE(row.ok) << printed;
        EXPECT_EQ(row.detail, detail);
        EXPECT_EQ(row.action, "install");
        EXPECT_FALSE(report.ready);
        // A failing `node` row leaves the account row and user intact.
        EXPECT_EQ(report.githubUser, "octo-user"); // the other rows are unaffected
    }
}

TEST_F(ToolCheckTest, NothingInstalledGivesEveryRowItsAction) {
    // With no tools and no editor, every row fails. The sign-in row offers no action, since it
    // needs `gh` first.
    platform.tools.clear();
    platform.vscode.reset();
    toolsReport report = checkTools(app, Context::background());

    struct Row {
        std::string_view detail, action;
    };
    const std::array<Row, 5> rows{{
        {"Fehlt – speichert Versionen und lädt zu GitHub hoch", "install"},
        {"Fehlt – wird für Vorschau und Build benötigt", "install"},
        {"Fehlt – der Editor zum Programmieren", "install"},
        {"Fehlt – verbindet den Baulotsen mit GitHub", "install"},
        {"Zuerst GitHub CLI installieren", ""},
    }};
    ASSERT_EQ(report.tools.size(), rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_FALSE(report.tools[i].ok);
        EXPECT_EQ(report.tools[i].detail, rows[i].detail);
        EXPECT_EQ(report.tools[i].action, rows[i].action);
    }
    EXPECT_FALSE(report.ready);
    EXPECT_EQ(report.githubUser, "");
    // No process was prepared when no tool path exists.
    EXPECT_EQ(platform.prepared(), 0); // nothing was started
    boost::json::object json = toJSON(report);
    // An empty user and an empty action are left out of the JSON rather than sent as empty
    // strings.
    EXPECT_FALSE(json.contains("github_user"));
    EXPECT_FALSE(json.at("tools").as_array()[4].as_object().contains("action"));
}

TEST_F(ToolCheckTest, SignedOutOffersTheSignIn) {
    signOut();
    toolsReport report = checkTools(app, Context::background());
    const toolStatus& row = rowOf(report, "github");
    EXPECT_FALSE(row.ok);
    EXPECT_EQ(row.detail, "Noch nicht angemeldet (oder keine Verbindung zu GitHub)");
    EXPECT_EQ(row.action, "login");
    EXPECT_TRUE(rowOf(report, "gh").ok);
    EXPECT_FALSE(report.ready);
    EXPECT_FALSE(toJSON(report).contains("github_user"));
}

TEST_F(ToolCheckTest, AccountAnswersThatAreNotAValidAccountCountAsSignedOut) {
    // Rejected answers include: a login starting or ending with a hyphen or holding two in a row,
    // and an id that is zero, negative, missing, a string or fractional. Also rejected are a
    // missing, non-string or overlong login, an array, trailing text and non-JSON. Each gives the
    // technical error, and the row then offers sign-in.
    const std::array<std::string_view, 14> answers{
        R"({"login":"-octo","id":1})",
        R"({"login":"octo-","id":1})",
        R"({"login":"oc--to","id":1})",
        R"({"login":"octo","id":0})",
        R"({"login":"octo","id":-5})",
        R"({"login":"octo"})",
        R"({"id":7})",
        R"({"login":42,"id":7})",
        R"({"login":"octo","id":"7"})",
        R"({"login":"octo","id":7.5})",
        R"({"login":"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa","id":7})",
        R"([{"login":"octo","id":7}])",
        R"({"login":"octo","id":7} trailing)",
        "not json",
    };
    for (std::string_view answer : answers) {
        signIn(answer);
        auto account = githubUser(app, Context::background());
        ASSERT_FALSE(account) << answer;
        EXPECT_EQ(account.error().kind(), ErrorKind::technical) << answer;
        EXPECT_EQ(account.error().message(), "unerwartete Antwort von GitHub");
        EXPECT_EQ(rowOf(checkTools(app, Context::background()), "github").action, "login");
    }

    // Extra fields and a different field order are accepted.
    signIn(R"({"id":9,"login":"a-b-c","plan":{"name":"free"}})");
    auto account = githubUser(app, Context::background());
    ASSERT_TRUE(account) << account.error().message();
    EXPECT_EQ(account->login, "a-b-c");
    EXPECT_EQ(account->id, 9);
}

TEST_F(ToolCheckTest, AccountQueryPassesRunnerErrorsOn) {
    signOut();
    // When signed out, the stub fails, and its own output becomes the command error's message.
    auto signedOut = githubUser(app, Context::background());
    ASSERT_FALSE(signedOut);
    EXPECT_TRUE(signedOut.error().isCommand());
    EXPECT_TRUE(signedOut.error().message().starts_with(
        "GitHub CLI meldet: To get started with GitHub CLI"))
        << signedOut.error().message();

    // Without `gh`, the query fails as a user error like any missing tool.
    platform.tools.erase("gh");
    auto missing = githubUser(app, Context::background());
    ASSERT_FALSE(missing);
    EXPECT_TRUE(missing.error().isUser());
}

TEST_F(ToolCheckTest, GitVersionIsShownWhole) {
    // A Git stand-in with two output lines: unlike the GitHub CLI's, both stay.
    fs::path script = folder_ / "git";
    // The script prints two lines and a blank one. The blank line is trimmed, but both text lines
    // stay.
    writeFile(script, "#!/bin/sh\nprintf 'git version 2.99.0\\nbuilt for tests\\n\\n'\n");
    fs::permissions(script, fs::perms::owner_all);
    platform.tools["git"] = fromPath(script);
    EXPECT_EQ(checkTools(app, Context::background()).tools[0].detail,
              "git version 2.99.0\nbuilt for tests");
}

TEST_F(ToolCheckTest, DesktopPlatformFindsStandInsOnThePath) {
    // The same check through the real desktop layer, which looks the tools up on PATH.
    fs::path bin = folder_ / "bin";
    fs::create_directories(bin);
    ASSERT_FALSE(platform.tools["git"].empty()) << "git is needed on PATH for this test";
    // Links to the real `git` and the `gh` stub, plus `node` and `code` scripts, go into a folder
    // placed first on PATH.
    fs::create_symlink(platform.tools["git"], bin / "git");
    fs::create_symlink(platform.tools["gh"], bin / "gh");
    writeFile(bin / "node", "#!/bin/sh\necho v22.3.0\n");
    writeFile(bin / "code", "#!/bin/sh\nexit 0\n");
    fs::permissions(bin / "node", fs::perms::owner_all);
    fs::permissions(bin / "code", fs::perms::owner_all);
    std::optional<std::string> savedPath = os::getEnv("PATH");
    testing::setEnvironment("PATH", fromPath(bin) + ":" + savedPath.value_or(""));
    // The native platform looks tools up on PATH itself, ignoring `platform.tools`.
    app.platform = &nativePlatform();
    toolsReport report = checkTools(app, Context::background());
    // PATH is restored right after the check, before any assertion can end the test early.
    testing::setEnvironment("PATH", savedPath);

    ASSERT_EQ(report.tools.size(), 5u);
    EXPECT_TRUE(report.tools[0].ok) << report.tools[0].detail;
    EXPECT_EQ(report.tools[1].detail, "Version v22.3.0 ist zu alt (mindestens 24)");
    EXPECT_EQ(report.tools[1].action, "install");
    EXPECT_EQ(report.tools[2].detail, "Installiert");
    EXPECT_EQ(report.tools[3].detail, "gh version 2.99.0 (2025-01-01)");
    EXPECT_EQ(report.tools[4].detail, "Angemeldet als octo-user");
    EXPECT_FALSE(report.ready);
    EXPECT_EQ(report.githubUser, "octo-user");
}

} // namespace
} // namespace baulotse
