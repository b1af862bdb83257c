// The gh stand-in answers the publishing calls with real Git: later tests rely on it.

#include "base/text.h"
#include "commands/invocations.h"
#include "commands/runner.h"
#include "platform/os.h"
#include "support/recording_platform.h"
#include "support/self_process.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <unistd.h>

namespace baulotse {
namespace {

namespace fs = std::filesystem;
namespace inv = invocations;

// Reads the whole file in binary mode, so content and line feeds come back exactly.
std::string readFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
}

class GhStubTest : public ::testing::Test {
protected:
    // The folder is named by process id so parallel test processes stay apart. It is removed first
    // so leftovers from an earlier run do not remain.
    GhStubTest()
        : root_(fs::temp_directory_path() / ("baulotse-ghstub-" + std::to_string(::getpid()))) {
        fs::remove_all(root_);
        fs::create_directories(stubDir());
        fs::create_directories(project());
        // The previous values are kept so the destructor can restore them, including an unset
        // variable as std::nullopt.
        saved_ = os::getEnv("GH_STUB_DIR");
        savedHome_ = os::getEnv("HOME");
        testing::setEnvironment("GH_STUB_DIR", fromPath(stubDir()));
        // The stand-in leads Git to its repositories through the user's Git configuration:
        // a home of the test's own keeps that out of the real one.
        fs::create_directories(root_ / "home");
        testing::setEnvironment("HOME", fromPath(root_ / "home"));
        // This account file means the user is signed in; FailsOnRequestAndWhenSignedOut removes it
        // to sign out.
        std::ofstream(stubDir() / "account.json") << R"({"login":"octo-user","id":4711})";

        platform.path = os::getEnv("PATH").value_or("");
        // Takes the first folder in this order that holds git, since contains skips later matches.
        for (std::string folder : {"/usr/bin", "/bin", "/usr/local/bin"}) {
            if (fs::exists(folder + "/git") && !platform.tools.contains("git")) {
                platform.tools["git"] = folder + "/git";
            }
        }
        platform.tools["gh"] = std::string(BAULOTSE_SOURCE_DIR) + "/tests/support/gh-stub";
        app.platform = &platform;
    }
    // Restores both variables before deleting the folder they pointed into.
    ~GhStubTest() override {
        testing::setEnvironment("GH_STUB_DIR", saved_);
        testing::setEnvironment("HOME", savedHome_);
        fs::remove_all(root_);
    }

    fs::path stubDir() const { return root_ / "gh"; }
    fs::path project() const { return root_ / "site"; }
    std::string folder() const { return fromPath(project()); }

    /// Runs Git in the project and fails the test on an error.
    std::string gitOk(const std::vector<std::string>& args) {
        // The error message is read only when the run failed, and the output is returned either
        // way.
        RunResult result = git(app, Context::background(), folder(), args);
        EXPECT_TRUE(result.ok()) << result.error->message();
        return result.output;
    }

    fs::path root_;
    std::optional<std::string> saved_;
    std::optional<std::string> savedHome_;
    testing::RecordingPlatform platform;
    App app;
};

TEST_F(GhStubTest, CreatesPushesInvitesAndListsRuns) {
    ASSERT_TRUE(platform.tools.contains("git")) << "git is needed for this test";
    gitOk(inv::gitInit());
    gitOk(inv::gitSetUserName("octo-user"));
    gitOk(inv::gitSetUserEmail("4711+octo-user@users.noreply.github.com"));
    std::ofstream(project() / "index.html") << "<h1>Hallo</h1>\n";
    gitOk(inv::gitAddAll());
    gitOk(inv::gitCommit("Erste Version"));
    std::string head = gitOk(inv::gitHead());

    RunResult created =
        run(app, Context::background(), folder(), "gh", inv::ghRepoCreate("site", "Meine Seite"));
    ASSERT_TRUE(created.ok()) << created.error->message();
    EXPECT_EQ(gitOk(inv::gitOriginURL()), "https://github.com/octo-user/site.git");
    EXPECT_TRUE(git(app, Context::background(), folder(), inv::gitRemoteGetURL()).ok());
    // The push reached the bare repository that plays GitHub.
    RunResult remoteHead =
        git(app, Context::background(), fromPath(stubDir() / "remotes/octo-user/site.git"),
            {"rev-parse", "refs/heads/main"});
    ASSERT_TRUE(remoteHead.ok()) << remoteHead.error->message();
    // Both outputs come from git rev-parse and are compared exactly as Git prints them.
    EXPECT_EQ(remoteHead.output, head);

    // Later uploads push with plain Git.
    std::ofstream(project() / "about.html") << "<p>Mehr</p>\n";
    gitOk(inv::gitAddAll());
    gitOk(inv::gitCommit("Zweite Version"));
    gitOk(inv::gitPushMain());
    EXPECT_EQ(git(app, Context::background(), fromPath(stubDir() / "remotes/octo-user/site.git"),
                  {"rev-parse", "refs/heads/main"})
                  .output,
              gitOk(inv::gitHead()));

    // A second create of the same name must fail. asciiLower makes the "already exists" check
    // ignore case.
    RunResult again =
        run(app, Context::background(), folder(), "gh", inv::ghRepoCreate("site", "Meine Seite"));
    ASSERT_TRUE(again.error);
    EXPECT_NE(asciiLower(again.error->message()).find("already exists"), std::string::npos);

    // An empty folder runs the invitation without a project directory.
    RunResult invited = run(app, Context::background(), "", "gh",
                            inv::ghInviteReader("octo-user", "site", "operator-account"));
    ASSERT_TRUE(invited.ok()) << invited.error->message();
    // Each invitation appends one line: owner/repo, the invited account and the permission "pull".
    EXPECT_EQ(readFile(stubDir() / "collaborators.log"), "octo-user/site operator-account pull\n");
    // Inviting to a repository that was never created fails.
    EXPECT_FALSE(run(app, Context::background(), "", "gh",
                     inv::ghInviteReader("octo-user", "elsewhere", "operator-account"))
                     .ok());

    // With no runs.json the listing is an empty JSON array and a line feed.
    RunResult none = run(app, Context::background(), "", "gh", inv::ghRunList("octo-user", "site"));
    ASSERT_TRUE(none.ok());
    EXPECT_EQ(none.output, "[]\n");
    // Once runs.json exists, its content is returned as written.
    std::ofstream(stubDir() / "runs.json") << R"([{"databaseId":1,"status":"completed"}])";
    EXPECT_EQ(run(app, Context::background(), "", "gh", inv::ghRunList("octo-user", "site")).output,
              R"([{"databaseId":1,"status":"completed"}])");

    // calls.log records every call's arguments. This checks the exact run list call: limit 8 and
    // this field list in this order.
    std::string calls = readFile(stubDir() / "calls.log");
    EXPECT_NE(calls.find("run list --repo octo-user/site --limit 8 --json "
                         "databaseId,status,conclusion,url,headSha,displayTitle,createdAt,event,"
                         "headBranch,workflowName\n"),
              std::string::npos)
        << calls;
}

TEST_F(GhStubTest, FailsOnRequestAndWhenSignedOut) {
    // The presence of fail-run-list makes run list fail with the file's text. The runner puts
    // "GitHub CLI meldet: " before it, and the expected message ends without the line feed.
    std::ofstream(stubDir() / "fail-run-list") << "HTTP 502: Bad Gateway\n";
    RunResult failed =
        run(app, Context::background(), "", "gh", inv::ghRunList("octo-user", "site"));
    ASSERT_TRUE(failed.error);
    EXPECT_EQ(failed.error->message(), "GitHub CLI meldet: HTTP 502: Bad Gateway");

    fs::remove(stubDir() / "account.json");
    RunResult signedOut =
        run(app, Context::background(), folder(), "gh", inv::ghRepoCreate("site", "Meine Seite"));
    ASSERT_TRUE(signedOut.error);
    EXPECT_EQ(signedOut.error->commandFailure()->cause, "exit status 4");
    EXPECT_FALSE(fs::exists(stubDir() / "remotes"));
}

TEST_F(GhStubTest, RefusesUnknownFlagsAndFieldsLikeTheRealClient) {
    std::vector<std::string> field = inv::ghRunList("octo-user", "site");
    // Each case spoils a valid call with one unknown field or flag.
    field.back() += ",bogus";
    std::vector<std::string> create = inv::ghRepoCreate("site", "Meine Seite");
    create.push_back("--public-ish");
    std::vector<std::string> invite = inv::ghInviteReader("octo-user", "site", "operator");
    // Puts the flag right after the first word, before the rest of the call.
    invite.insert(invite.begin() + 1, "--verbose");
    struct Case {
        std::vector<std::string> args;
        std::string output;
    };
    const Case cases[] = {
        {field, "Unknown JSON field: \"bogus\""},
        {{"run", "list", "--repo", "octo-user/site", "--limit", "8", "--all"},
         "unknown flag: --all"},
        {create, "unknown flag: --public-ish"},
        {invite, "unknown flag: --verbose"},
        {{"api", "user", "--json", "login"}, "unknown flag: --json"},
        {{"run", "view", "5", "--repo", "octo-user/site", "--log-failed", "--steps"},
         "unknown flag: --steps"},
    };
    // Every case must be refused with the client's wording, and before any effect: afterwards no
    // remote and no collaborator log may exist.
    for (const auto& [args, output] : cases) {
        RunResult result = run(app, Context::background(), folder(), "gh", args);
        ASSERT_TRUE(result.error) << output;
        EXPECT_TRUE(result.error->message().starts_with("GitHub CLI meldet: " + output))
            << result.error->message();
    }
    EXPECT_FALSE(fs::exists(stubDir() / "remotes"));
    EXPECT_FALSE(fs::exists(stubDir() / "collaborators.log"));

    // Flags written with their value after "=" and the short forms pass.
    RunResult listed = run(app, Context::background(), "", "gh",
                           {"run", "list", "-R", "octo-user/site", "--limit=8",
                            "--json=databaseId,workflowDatabaseId"});
    EXPECT_TRUE(listed.ok()) << listed.error->message();
}

} // namespace
} // namespace baulotse
