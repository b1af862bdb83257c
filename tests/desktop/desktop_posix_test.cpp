// The desktop action endpoints over HTTP with the real server and the real POSIX desktop
// layer: the desktop programs it starts (xdg-open, the terminal, zenity, the editor) and
// Node.js are recording stand-ins on PATH; Git is the real one.
#include "app/app.h"
#include "base/log.h"
#include "base/text.h"
#include "desktop/allowed_url.h"
#include "desktop/desktop.h"
#include "desktop/preview.h"
#include "platform/os.h"
#include "projects/project_meta.h"
#include "support/listener.h"
#include "support/recording_platform.h"
#include "support/self_process.h"
#include "support/temp_dir.h"
#include "support/test_server.h"

#include <algorithm>
#include <array>
#include <boost/asio.hpp>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <gtest/gtest.h>
#include <sstream>
#include <thread>

namespace baulotse {
namespace {

namespace fs = std::filesystem;
namespace json = boost::json;
namespace asio = boost::asio;
using namespace std::chrono_literals;
using testing::closedAddress;
using testing::Listener;

/// Sets or removes an environment variable for one scope.
class ScopedEnv {
public:
    ScopedEnv(std::string name, const std::optional<std::string>& value)
        : name_(std::move(name)), old_(os::getEnv(name_)) {
        testing::setEnvironment(name_, value);
    }
    ~ScopedEnv() { testing::setEnvironment(name_, old_); }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_;
    std::optional<std::string> old_;
};

// Each start writes one record: its working folder and its arguments, NUL-separated. zenity
// then waits for the file GATE when one is named, prints ANSWER and exits with STATUS.
constexpr const char* recorder = R"sh(#!/bin/sh
name=${0##*/}
out="$RECORD_DIR/$name.$$"
{ printf '%s\0' "$(pwd)"; for arg in "$@"; do printf '%s\0' "$arg"; done; } > "$out.tmp"
/bin/mv "$out.tmp" "$out.rec"
)sh";
constexpr const char* zenityAnswer = R"sh(
if [ -n "$GATE" ]; then
  while [ ! -e "$GATE" ]; do /bin/sleep 0.05; done
fi
printf '%s' "$ANSWER"
exit "${STATUS:-0}"
)sh";

/// One start of a stand-in.
struct Started {
    std::string folder;
    std::vector<std::string> args;
    bool operator<(const Started& other) const { return args < other.args; }
    bool operator==(const Started&) const = default;
};

class DesktopActions : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(root_ / "bin");
        fs::create_directories(root_ / "tools");
        fs::create_directories(root_ / "records");
        // Git is the real one; everything else on PATH is the test's.
        fs::create_symlink("/usr/bin/git", root_ / "tools" / "git");
        for (const char* name : {"xdg-open", "x-terminal-emulator"}) {
            standIn(name);
        }
        standIn("zenity", zenityAnswer);
        path_.emplace("PATH", fromPath(root_ / "bin") + ":" + fromPath(root_ / "tools"));
        records_.emplace("RECORD_DIR", fromPath(root_ / "records"));
        app_ = test::makeTestApp(fromPath(root_ / "user"));
        server_ = std::make_unique<test::TestServer>(*app_);
    }
    void TearDown() override {
        server_.reset();
        records_.reset();
        path_.reset();
    }

    void standIn(const std::string& name, const std::string& extra = "") {
        std::ofstream(root_ / "bin" / name) << recorder << extra;
        fs::permissions(root_ / "bin" / name, fs::perms::owner_all);
    }

    /// A registered project folder with a valid marker; a Git repository whose `origin` is
    /// `remote` when that is given.
    std::string makeProject(const std::string& name, const std::string& remote = {}) {
        fs::path folder = root_ / "projekte" / name;
        fs::create_directories(folder);
        std::ofstream(folder / ".veltrix.json")
            << marshalProjectMeta({.version = 1, .project = name, .templateVersion = "1.0.0"});
        if (!remote.empty()) {
            std::string quiet = " >/dev/null 2>&1";
            EXPECT_EQ(std::system(("git -C '" + fromPath(folder) + "' init --quiet" + quiet +
                                   " && git -C '" + fromPath(folder) + "' remote add origin '" +
                                   remote + "'" + quiet)
                                      .c_str()),
                      0);
        }
        EXPECT_TRUE(app_->registry.add(fromPath(folder)));
        return fromPath(folder);
    }

    /// The starts of stand-in `name` so far, sorted by their arguments.
    std::vector<Started> starts(const std::string& name) {
        std::vector<Started> out;
        for (const auto& entry : fs::directory_iterator(root_ / "records")) {
            std::string file = entry.path().filename().string();
            if (!file.starts_with(name + ".") || !file.ends_with(".rec")) {
                continue;
            }
            std::ifstream in(entry.path(), std::ios::binary);
            std::ostringstream bytes;
            bytes << in.rdbuf();
            std::vector<std::string> fields;
            std::string all = bytes.str();
            for (std::size_t at = 0; at < all.size();) {
                std::size_t end = all.find('\0', at);
                fields.push_back(all.substr(at, end - at));
                at = end + 1;
            }
            out.push_back({.folder = fields.at(0),
                           .args = std::vector<std::string>(fields.begin() + 1, fields.end())});
        }
        std::sort(out.begin(), out.end());
        return out;
    }

    /// Waits (generously) until stand-in `name` has started `count` times.
    std::vector<Started> waitForStarts(const std::string& name, std::size_t count) {
        for (int i = 0; i < 1200 && starts(name).size() < count; ++i) {
            std::this_thread::sleep_for(25ms);
        }
        return starts(name);
    }

    /// The addresses handed to xdg-open, once `count` of them have arrived.
    std::vector<std::string> opened(std::size_t count) {
        std::vector<std::string> out;
        for (const Started& start : waitForStarts("xdg-open", count)) {
            EXPECT_EQ(start.args.size(), 1u);
            out.push_back(start.args.empty() ? "" : start.args[0]);
        }
        std::sort(out.begin(), out.end());
        return out;
    }

    test::HttpReply post(const std::string& route, const json::object& body) {
        return server_->call("POST", route, json::serialize(body));
    }

    test::TempDir root_;
    std::optional<ScopedEnv> path_, records_;
    std::unique_ptr<App> app_;
    std::unique_ptr<test::TestServer> server_;
};

TEST(AllowedURL, Table) {
    constexpr std::string_view domain = "example.invalid";
    constexpr std::array<std::pair<std::string_view, bool>, 34> cases{{
        {"https://github.com/acme/shop/actions/runs/1?pr=2#log", true},
        {"HTTPS://GitHub.COM/acme", true},
        {"https://cli.github.com/", true},
        {"https://git-scm.com/downloads/win", true},
        {"https://nodejs.org/", true},
        {"https://code.visualstudio.com/", true},
        {"https://example.invalid", true},
        {"https://EXAMPLE.Invalid/", true},
        {"https://shop.example.invalid/a", true},
        {"https://a.b.shop.example.invalid/", true},
        {"https://github.com:/acme", true}, // a bare colon names no port
        {"http://github.com/acme", false},
        {"ftp://github.com/", false},
        {"mailto:anna@example.invalid", false},
        {"https://github.com:443/acme", false},
        {"https://shop.example.invalid:8443/", false},
        {"https://anna@github.com/", false},
        {"https://anna:geheim@github.com/", false},
        {"https://@github.com/", false},
        {"https://gitlab.com/acme", false},
        {"https://www.github.com/", false},
        {"https://github.com.evil.test/", false},
        {"https://evilexample.invalid/", false},
        {"https://example.invalid.evil.test/", false},
        {"https://example.invalidx/", false},
        {"https://%67ithub.com/", false},
        {"https://[::1]/", false},
        {"https:///github.com/", false},
        {"https://github.com/a b", false},
        {"//github.com/acme", false},
        {"github.com/acme", false},
        {"javascript:alert(1)", false},
        {"", false},
        {"https://", false},
    }};
    for (const auto& [address, allowed] : cases) {
        EXPECT_EQ(allowedURL(address, domain), allowed) << address;
    }
    // Without an operator domain only the fixed hosts pass.
    EXPECT_FALSE(allowedURL("https://shop.example.invalid/", ""));
    EXPECT_TRUE(allowedURL("https://nodejs.org/", ""));
}

TEST(AllowedURL, RunAddressIsThePrefixAndDigitsOnly) {
    constexpr std::string_view prefix = "https://github.com/acme/shop/actions/runs/";
    const std::string p(prefix);
    const std::array<std::pair<std::string, bool>, 13> cases{{
        {p + "123", true},
        {p + "0", true},
        {p, false},
        {p + "12a", false},
        {p + "12/jobs", false},
        {p + "12/", false},
        {p + "12?x=1", false},
        {p + "12#x", false},
        {p + "-1", false},
        {p + " 12", false},
        {p + "\xd9\xa1\xd9\xa2", false}, // Arabic-Indic digits one and two
        {"https://github.com/acme/shop/actions/runs12", false},
        {"https://github.com/Acme/shop/actions/runs/12", false},
    }};
    for (const auto& [address, allowed] : cases) {
        EXPECT_EQ(isRunURL(address, prefix), allowed) << address;
    }
}

TEST_F(DesktopActions, AllowedURLUsesTheOperatorsDomain) {
    EXPECT_TRUE(allowedURL(*app_, "https://shop.Example.Invalid/"));
    EXPECT_FALSE(allowedURL(*app_, "https://shop.example.test/"));
}

TEST_F(DesktopActions, OpenFolderWebsiteAndEditor) {
    const std::string shop = makeProject("shop");
    auto open = [&](const std::string& path, const std::string& target) {
        return post("/api/open", {{"path", path}, {"target", target}});
    };
    // Refusals first: none of them may start anything.
    EXPECT_EQ(refusal(open(shop, "VSCODE")), "Unbekannte Aktion.");
    EXPECT_EQ(refusal(open(shop, "")), "Unbekannte Aktion.");
    EXPECT_EQ(refusal(open(shop, "vscode")),
              "Visual Studio Code ist nicht installiert. Bitte in Schritt 1 einrichten.");
    EXPECT_EQ(refusal(open(fromPath(root_ / "anders"), "folder")),
              "Unbekanntes Projekt. Bitte die Liste aktualisieren.");
    EXPECT_EQ(refusal(post("/api/open", {{"path", shop}, {"target", "folder"}, {"x", 1}})),
              "Ungültige Anfrage.");

    EXPECT_EQ(data(open(shop + "/", "folder")), "");
    EXPECT_EQ(data(open(shop, "website")), "");
    EXPECT_EQ(opened(2), (std::vector<std::string>{shop, "https://shop.example.invalid"}));

    standIn("code");
    EXPECT_EQ(data(open(shop, "vscode")), "VS Code wird geöffnet …");
    std::vector<Started> editor = waitForStarts("code", 1);
    ASSERT_EQ(editor.size(), 1u);
    EXPECT_EQ(editor[0].args, std::vector<std::string>{shop});
    EXPECT_EQ(opened(2).size(), 2u) << "the refusals opened nothing";
}

TEST_F(DesktopActions, OpenGitHubPagesAndRuns) {
    const std::string shop = makeProject("shop", "https://github.com/acme/shop.git");
    const std::string local = makeProject("lokal");
    const std::string foreign = makeProject("fremd", "https://gitlab.com/acme/fremd.git");
    auto open = [&](const std::string& path, const std::string& target,
                    const std::string& url = {}) {
        return post("/api/open", {{"path", path}, {"target", target}, {"url", url}});
    };

    for (const std::string& project : {local, foreign}) {
        for (const char* target : {"github", "actions", "run"}) {
            EXPECT_EQ(refusal(open(project, target, "https://github.com/acme/shop/actions/runs/1")),
                      "Bitte das Projekt zuerst auf GitHub veröffentlichen.")
                << project << " " << target;
        }
    }
    for (const char* url : {
             "https://github.com:443/acme/shop/actions/runs/7",
             "https://anna@github.com/acme/shop/actions/runs/7",
             "https://github.com/acme/shop-alt/actions/runs/7",
             "https://github.com/Acme/shop/actions/runs/7",
             "https://github.com/acme/shop/actions",
             "http://github.com/acme/shop/actions/runs/7",
             "https://github.com/acme/shop/actions/runs/7 8",
             "https://github.com/acme/shop/actions/runs/7?pr=1#x",
             "https://github.com/acme/shop/actions/runs/7/jobs/9",
             "https://github.com/acme/shop/actions/runs/",
             "",
         }) {
        EXPECT_EQ(refusal(open(shop, "run", url)), "Ungültiger Link.") << url;
    }

    // The url is read for the target "run" only.
    EXPECT_EQ(data(open(shop, "github", "https://evil.test/")), "");
    EXPECT_EQ(data(open(shop, "actions")), "");
    EXPECT_EQ(data(open(shop, "run", "https://github.com/acme/shop/actions/runs/7")), "");
    EXPECT_EQ(opened(3), (std::vector<std::string>{
                             "https://github.com/acme/shop",
                             "https://github.com/acme/shop/actions",
                             "https://github.com/acme/shop/actions/runs/7",
                         }));
}

TEST_F(DesktopActions, RunChecksNodeFirstThenTheTask) {
    const std::string shop = makeProject("shop");
    auto run = [&](const std::string& task) {
        return post("/api/run", {{"path", shop}, {"task", task}});
    };
    for (const char* task : {"build", "test"}) {
        EXPECT_EQ(refusal(run(task)), "Node.js fehlt. Bitte zuerst in Schritt 1 einrichten.")
            << task;
    }
    EXPECT_EQ(refusal(post("/api/run", {{"path", fromPath(root_ / "x")}, {"task", "test"}})),
              "Unbekanntes Projekt. Bitte die Liste aktualisieren.");

    standIn("node");
    for (const char* task : {"build", "Test", ""}) {
        EXPECT_EQ(refusal(run(task)), "Unbekannte Aktion.") << task;
    }
    EXPECT_EQ(data(run("test")), "Prüfung und Build laufen im neuen Fenster.");

    std::vector<Started> consoles = waitForStarts("x-terminal-emulator", 1);
    ASSERT_EQ(consoles.size(), 1u);
    EXPECT_EQ(consoles[0].folder, shop);
    const std::vector<std::string>& args = consoles[0].args;
    ASSERT_EQ(args.size(), 6u);
    EXPECT_EQ(args[1], "Baulotse - Pruefen und bauen");
    EXPECT_TRUE(args[5].starts_with("'npm' 'ci' && 'npm' 'test' && echo && printf '%s\\n' "
                                    "'ALLES IN ORDNUNG: Pruefung und Build erfolgreich.'"))
        << args[5];
    EXPECT_TRUE(starts("node").empty()) << "the Node.js check starts nothing";
}

TEST(ConsoleChains, CommandProcessorLines) {
    EXPECT_EQ(renderForCmd(testChain()),
              "npm ci && npm test && echo. && echo ALLES IN ORDNUNG: Pruefung und Build "
              "erfolgreich.");
    EXPECT_EQ(renderForCmd(previewChain()), "npm ci && npm run dev");
}

TEST_F(DesktopActions, PreviewOpensOnceTheServerAnswers) {
    const std::string shop = makeProject("shop");
    standIn("node");
    Listener devServer("127.0.0.1", 5173);

    auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(data(post("/api/run", {{"path", shop}, {"task", "preview"}})),
              "Die Vorschau startet im neuen Fenster und öffnet sich gleich im Browser. Zum "
              "Beenden das Fenster schließen.");
    EXPECT_EQ(opened(1), std::vector<std::string>{"http://127.0.0.1:5173/"});
    // The first try connects; a second one would only come after a two-second pause. The
    // limit is generous for a loaded machine.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);

    std::vector<Started> consoles = waitForStarts("x-terminal-emulator", 1);
    ASSERT_EQ(consoles.size(), 1u);
    EXPECT_EQ(consoles[0].folder, shop);
    ASSERT_EQ(consoles[0].args.size(), 6u);
    EXPECT_EQ(consoles[0].args[1], "Baulotse - Vorschau");
    EXPECT_TRUE(consoles[0].args[5].starts_with("'npm' 'ci' && 'npm' 'run' 'dev';"))
        << consoles[0].args[5];
}

/// The lines of the log in `folder`.
std::vector<std::string> logLines(const fs::path& folder) {
    std::ifstream in(folder / "baulotse.log");
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

TEST(PreviewWatcher, NothingListeningOpensNothingAndLogsOnce) {
    test::TempDir logs;
    setupLog(logs.path());
    testing::RecordingPlatform platform;
    const PreviewTiming timing{.limit = 2500ms, .attempt = 1s, .pause = 200ms};

    auto started = std::chrono::steady_clock::now();
    openWhenReady(platform, closedAddress(), "http://127.0.0.1:5173/", timing);
    EXPECT_GE(std::chrono::steady_clock::now() - started, timing.limit);
    EXPECT_TRUE(platform.calls().empty());
    std::vector<std::string> lines = logLines(toPath(logs.path()));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].ends_with(" preview did not start within three minutes")) << lines[0];

    // An address that cannot be read never connects either.
    EXPECT_FALSE(tryConnect("localhost:5173", 1s));
    EXPECT_FALSE(tryConnect("127.0.0.1", 1s));
    EXPECT_FALSE(tryConnect("127.0.0.1:70000", 1s));
}

TEST(PreviewWatcher, BrowserFailureIsLogged) {
    test::TempDir logs;
    setupLog(logs.path());
    testing::RecordingPlatform platform;
    platform.failure = Error::technical("xdg-open not found on the search path");
    Listener devServer("127.0.0.1", 0);

    openWhenReady(platform, devServer.address(), "http://127.0.0.1:5173/",
                  {.limit = 60s, .attempt = 1s, .pause = 2s});
    std::vector<testing::PlatformCall> calls = platform.calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].operation, "openURL");
    EXPECT_EQ(calls[0].target, "http://127.0.0.1:5173/");
    std::vector<std::string> lines = logLines(toPath(logs.path()));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(
        lines[0].ends_with(" opening preview failed: xdg-open not found on the search path"))
        << lines[0];
}

class FolderPicker : public DesktopActions {
protected:
    void SetUp() override {
        DesktopActions::SetUp();
        // A display the layer can reach: a socket that listens, named by WAYLAND_DISPLAY.
        display_.emplace(io_,
                         asio::local::stream_protocol::endpoint(fromPath(root_ / "wayland-0")));
        wayland_.emplace("WAYLAND_DISPLAY", fromPath(root_ / "wayland-0"));
        x11_.emplace("DISPLAY", std::nullopt);
    }
    void TearDown() override {
        x11_.reset();
        wayland_.reset();
        display_.reset();
        DesktopActions::TearDown();
    }

    test::HttpReply pick(const std::string& initial) {
        return post("/api/pick-folder", {{"path", initial}});
    }

    asio::io_context io_;
    std::optional<asio::local::stream_protocol::acceptor> display_;
    std::optional<ScopedEnv> wayland_, x11_;
};

TEST_F(FolderPicker, ChosenAndCancelled) {
    const std::string start = fromPath(root_ / "projekte");
    fs::create_directories(toPath(start));
    {
        ScopedEnv answer("ANSWER", "/home/anna/Mein Ordner\n");
        EXPECT_EQ(data(pick(start)), json::parse(R"({"path":"/home/anna/Mein Ordner"})"));
    }
    std::vector<Started> dialogs = starts("zenity");
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_NE(
        std::find(dialogs[0].args.begin(), dialogs[0].args.end(), "--filename=" + start + "/"),
        dialogs[0].args.end());

    ScopedEnv cancel("STATUS", "1");
    EXPECT_EQ(data(pick("")), json::parse(R"({"path":""})"));

    // Without a display the dialog cannot open at all.
    ScopedEnv noWayland("WAYLAND_DISPLAY", std::nullopt);
    EXPECT_EQ(refusal(pick(start)), "Die Ordnerauswahl konnte nicht geöffnet werden.");
}

TEST_F(FolderPicker, HoldsTheLockWhileOpen) {
    ScopedEnv gate("GATE", fromPath(root_ / "gate"));
    ScopedEnv answer("ANSWER", "/home/anna/Projekte");
    auto picking = std::async(std::launch::async, [&] { return pick(""); });
    ASSERT_EQ(waitForStarts("zenity", 1).size(), 1u);

    test::HttpReply busy =
        server_->call("POST", "/api/create", R"({"parent":"/tmp","name":"shop"})");
    EXPECT_EQ(busy.status, 409);
    EXPECT_EQ(json::parse(busy.body), json::parse(R"({"error":"Bitte warten: Eine andere )"
                                                  R"(Aktion läuft noch."})"));
    EXPECT_EQ(server_->call("GET", "/api/projects").status, 200);
    EXPECT_EQ(picking.wait_for(0s), std::future_status::timeout);

    std::ofstream(root_ / "gate") << "go";
    EXPECT_EQ(data(picking.get()), json::parse(R"({"path":"/home/anna/Projekte"})"));
}

} // namespace
} // namespace baulotse
