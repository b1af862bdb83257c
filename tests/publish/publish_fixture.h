#pragma once
// The publishing endpoints' test bench: the real server over HTTP, the machine's own Git,
// the GitHub CLI stand-in (tests/support/gh-stub) with local bare repositories playing
// GitHub, and a home folder of its own so that no user-wide Git setting leaks in.

#include "base/text.h"
#include "commands/runner.h"
#include "internal/release/release.h"
#include "platform/os.h"
#include "projects/project_meta.h"
#include "support/recording_platform.h"
#include "support/self_process.h"
#include "support/temp_dir.h"
#include "support/test_server.h"

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace baulotse::test {

namespace fs = std::filesystem;
namespace json = boost::json;

/// The signed-in account of the stand-in.
inline constexpr const char* login = "octo-user";
inline constexpr std::int64_t accountId = 4711;
/// The author every commit of the program gets.
inline const std::string author = "octo-user <4711+octo-user@users.noreply.github.com>";

class PublishBench : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(fs::exists("/usr/bin/git")) << "git is needed for these tests";
        fs::create_directories(root_ / "home");
        fs::create_directories(stubDir());
        savedHome_ = os::getEnv("HOME");
        savedStub_ = os::getEnv("GH_STUB_DIR");
        testing::setEnvironment("HOME", fromPath(root_ / "home"));
        testing::setEnvironment("GH_STUB_DIR", fromPath(stubDir()));
        signIn();

        platform_.tools["git"] = "/usr/bin/git";
        platform_.tools["gh"] = BAULOTSE_SOURCE_DIR "/tests/support/gh-stub";
        platform_.path = "/usr/bin:/bin";
        // Nothing listens on port 1: no manifest can be fetched unless a test serves one.
        app_ = makeTestApp(fromPath(root_ / "user"), &platform_, templateURL());
        server_ = std::make_unique<TestServer>(*app_);
    }
    void TearDown() override {
        server_.reset();
        testing::setEnvironment("HOME", savedHome_);
        testing::setEnvironment("GH_STUB_DIR", savedStub_);
    }

    /// The template server's address for the app; tests that serve one override it.
    virtual std::string templateURL() { return "http://127.0.0.1:1/"; }

    void signIn() {
        std::ofstream(stubDir() / "account.json")
            << R"({"login":")" << login << R"(","id":)" << accountId << "}\n";
    }

    /// Puts a verified manifest naming `operatorAccount` into the cache, fresh.
    void cacheManifest(const std::string& operatorAccount) {
        auto manifest = std::make_shared<release::Manifest>();
        manifest->OperatorGitHub = operatorAccount;
        std::lock_guard lock(app_->cacheMu);
        app_->cached = std::move(manifest);
        app_->cachedAt = std::chrono::steady_clock::now();
    }

    fs::path stubDir() const { return root_ / "gh"; }
    fs::path remote(const std::string& name) const {
        return stubDir() / "remotes" / login / (name + ".git");
    }

    /// A registered project folder `name` with its marker and a page, without Git.
    fs::path makeProject(const std::string& name) {
        fs::path folder = root_ / "Projekte" / name;
        fs::create_directories(folder);
        std::ofstream(folder / ".veltrix.json", std::ios::binary)
            << marshalProjectMeta({.version = 1, .project = name, .templateVersion = "1.4.0"});
        write(folder, "index.html", "<h1>Hallo</h1>\n");
        EXPECT_TRUE(app_->registry.add(fromPath(folder)));
        return folder;
    }
    static void write(const fs::path& folder, const std::string& name, const std::string& text) {
        fs::create_directories((folder / name).parent_path());
        std::ofstream(folder / name, std::ios::binary) << text;
    }

    /// Git in `folder`; the trimmed output, or nothing when it failed.
    std::optional<std::string> git(const fs::path& folder, const std::vector<std::string>& args) {
        RunResult result = baulotse::git(*app_, Context::background(), fromPath(folder), args);
        if (!result.ok()) {
            return std::nullopt;
        }
        return result.output;
    }
    /// Git in `folder` that must succeed.
    std::string gitOK(const fs::path& folder, const std::vector<std::string>& args) {
        auto out = git(folder, args);
        EXPECT_TRUE(out) << "git failed: " << ::testing::PrintToString(args);
        return out.value_or("");
    }
    /// A repository in `folder` with one commit of everything, on `branch`.
    void commitLocally(const fs::path& folder, const std::string& branch = "main") {
        gitOK(folder, {"init", "--quiet", "--initial-branch=" + branch});
        gitOK(folder, {"add", "--all"});
        gitOK(folder, {"-c", "user.name=Vorher", "-c", "user.email=vorher@example.invalid",
                       "commit", "--quiet", "--message", "Vorher"});
    }
    /// A published project "site".
    fs::path publishedSite() {
        fs::path folder = makeProject("site");
        EXPECT_EQ(data(publish(folder)).at("message").as_string(),
                  "Privat auf GitHub veröffentlicht. Der erste Build startet jetzt automatisch.");
        return folder;
    }
    std::string head(const fs::path& folder) { return gitOK(folder, {"rev-parse", "HEAD"}); }
    /// A commit of everything in `folder` made with plain Git, as the editor would make it.
    void commitByHand(const fs::path& folder, const std::string& subject) {
        gitOK(folder, {"add", "--all"});
        gitOK(folder, {"-c", "user.name=Hand", "-c", "user.email=hand@example.invalid", "commit",
                       "--quiet", "--message", subject});
    }
    /// Whether any commit of the remote holds `path`.
    bool remoteHolds(const std::string& name, const std::string& path) {
        std::stringstream in(gitOK(remote(name), {"log", "--all", "--format=", "--name-only"}));
        for (std::string line; std::getline(in, line);) {
            if (line == path) {
                return true;
            }
        }
        return false;
    }

    /// The remote's history as "author|subject" lines, newest first; empty when the remote
    /// does not exist.
    std::vector<std::string> remoteLog(const std::string& name) {
        if (!fs::exists(remote(name))) {
            return {};
        }
        auto out = git(remote(name), {"log", "--format=%an <%ae>|%s", "main"});
        std::vector<std::string> lines;
        std::stringstream in(out.value_or(""));
        for (std::string line; std::getline(in, line);) {
            lines.push_back(line);
        }
        return lines;
    }
    /// The names staged in `folder`.
    std::string staged(const fs::path& folder) {
        return gitOK(folder, {"diff", "--cached", "--name-only"});
    }

    HttpReply post(const std::string& route, const json::object& body) {
        return server_->call("POST", route, json::serialize(body));
    }
    HttpReply publish(const fs::path& folder) {
        return post("/api/publish", {{"path", fromPath(folder)}});
    }
    HttpReply upload(const fs::path& folder, const std::string& message) {
        return post("/api/upload", {{"path", fromPath(folder)}, {"message", message}});
    }
    HttpReply changes(const fs::path& folder) {
        return post("/api/changes", {{"path", fromPath(folder)}});
    }

    TempDir root_;
    testing::RecordingPlatform platform_;
    std::unique_ptr<App> app_;
    std::unique_ptr<TestServer> server_;
    std::optional<std::string> savedHome_;
    std::optional<std::string> savedStub_;
};

} // namespace baulotse::test
