// Every argument list the program passes to the GitHub CLI, given to the real client
// (/usr/bin/gh) with a dummy token and all traffic sent to a closed proxy: each must pass the
// client's own flag and field checks and fail only when it tries to connect. A wrong flag or
// field fails earlier, with its own message, which the last test shows.
#include "base/text.h"
#include "commands/invocations.h"
#include "commands/runner.h"
#include "platform/os.h"
#include "support/recording_platform.h"
#include "support/self_process.h"
#include "support/temp_dir.h"
#include "support/test_server.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace baulotse {
namespace {

namespace fs = std::filesystem;
namespace inv = invocations;

constexpr const char* realClient = "/usr/bin/gh";
/// What the client prints once it tries to reach GitHub through the closed proxy.
constexpr const char* connecting = "proxyconnect tcp";

class RealGitHubCLI : public ::testing::Test {
protected:
    void SetUp() override {
        if (!fs::exists(realClient)) {
            GTEST_SKIP() << realClient << " is not installed";
        }
        fs::create_directories(root_ / "home");
        fs::create_directories(root_ / "gh-config");
        fs::create_directories(project());
        // Nothing listens on port 1 of the loopback interface.
        const std::map<std::string, std::optional<std::string>> env = {
            {"HOME", fromPath(root_ / "home")},
            {"GH_CONFIG_DIR", fromPath(root_ / "gh-config")},
            {"GH_TOKEN", "dummy"},
            {"GITHUB_TOKEN", std::nullopt},
            {"GH_HOST", std::nullopt},
            {"HTTPS_PROXY", "http://127.0.0.1:1"},
            {"HTTP_PROXY", "http://127.0.0.1:1"},
            {"https_proxy", std::nullopt},
            {"http_proxy", std::nullopt},
            {"NO_PROXY", std::nullopt},
            {"no_proxy", std::nullopt},
        };
        for (const auto& [name, value] : env) {
            saved_[name] = os::getEnv(name);
            testing::setEnvironment(name, value);
        }
        platform_.tools["gh"] = realClient;
        platform_.tools["git"] = "/usr/bin/git";
        platform_.path = "/usr/bin:/bin";
        app_ = test::makeTestApp(fromPath(root_ / "user"), &platform_);

        // "repo create --source ." looks at the local repository before it connects.
        for (const std::vector<std::string>& args :
             {std::vector<std::string>{"init", "--quiet", "--initial-branch=main"},
              {"-c", "user.name=Test", "-c", "user.email=test@example.invalid", "commit", "--quiet",
               "--allow-empty", "--message", "Erste Version"}}) {
            RunResult result = git(*app_, Context::background(), fromPath(project()), args);
            ASSERT_TRUE(result.ok()) << result.error->message();
        }
    }
    void TearDown() override {
        for (const auto& [name, value] : saved_) {
            testing::setEnvironment(name, value);
        }
    }

    fs::path project() const { return root_ / "site"; }

    RunResult gh(const std::vector<std::string>& args) {
        return run(*app_, Context::background(), fromPath(project()), "gh", args);
    }

    /// The call got past the client's checks and failed only at connecting.
    void expectFailsAtConnecting(const std::vector<std::string>& args) {
        SCOPED_TRACE(::testing::PrintToString(args));
        RunResult result = gh(args);
        ASSERT_TRUE(result.error) << "succeeded without a network";
        const CommandFailure* failure = result.error->commandFailure();
        ASSERT_NE(failure, nullptr) << result.error->message();
        EXPECT_NE(failure->output.find(connecting), std::string::npos) << failure->output;
    }

    test::TempDir root_;
    testing::RecordingPlatform platform_;
    std::unique_ptr<App> app_;
    std::map<std::string, std::optional<std::string>> saved_;
};

TEST_F(RealGitHubCLI, ProgramCallsFailOnlyAtConnecting) {
    expectFailsAtConnecting(inv::ghApiUser());
    expectFailsAtConnecting(inv::ghRepoCreate("site", "Erstellt mit dem Baulotsen"));
    expectFailsAtConnecting(inv::ghInviteReader("octo-user", "site", "betreiber"));
    expectFailsAtConnecting(inv::ghRunList("octo-user", "site"));
    expectFailsAtConnecting(inv::ghRunLogFailed(9000000001, "octo-user", "site"));

    RunResult version = gh(inv::version());
    ASSERT_TRUE(version.ok()) << version.error->message();
    EXPECT_TRUE(version.output.starts_with("gh version ")) << version.output;
}

TEST_F(RealGitHubCLI, SignInChainPassesTheClientsChecks) {
    // The chain runs in a console window with the user's own setting; here each of its
    // steps runs hidden. Signing in refuses to start while a token is set.
    testing::setEnvironment("GH_TOKEN", std::nullopt);
    std::vector<std::vector<std::string>> steps;
    for (const ConsoleStep& step : inv::ghLoginChain().steps) {
        if (step.kind == ConsoleStep::Kind::run) {
            ASSERT_EQ(step.words.front(), "gh");
            steps.emplace_back(step.words.begin() + 1, step.words.end());
        }
    }
    ASSERT_EQ(steps.size(), 2u);
    expectFailsAtConnecting(steps[0]); // auth login: the device code is asked for first
    // auth setup-git, which follows a successful sign-in, only writes Git's credential
    // setting, into the test's own home.
    testing::setEnvironment("GH_TOKEN", "dummy");
    RunResult setup = gh(steps[1]);
    ASSERT_TRUE(setup.ok()) << setup.error->message();
    EXPECT_NE(test::readText(root_ / "home/.gitconfig").find("gh auth git-credential"),
              std::string::npos);
}

TEST_F(RealGitHubCLI, WrongFlagOrFieldFailsEarlierWithItsOwnMessage) {
    std::vector<std::string> field = inv::ghRunList("octo-user", "site");
    field.back() += ",bogus";
    std::vector<std::string> flag = inv::ghRepoCreate("site", "Erstellt mit dem Baulotsen");
    flag.push_back("--bogus");
    for (const auto& [args, message] : {std::pair{field, "Unknown JSON field: \"bogus\""},
                                        std::pair{flag, "unknown flag: --bogus"}}) {
        RunResult result = gh(args);
        ASSERT_TRUE(result.error);
        const std::string& output = result.error->commandFailure()->output;
        EXPECT_NE(output.find(message), std::string::npos) << output;
        EXPECT_EQ(output.find(connecting), std::string::npos) << output;
    }
}

} // namespace
} // namespace baulotse
