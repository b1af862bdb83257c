// The run and pick-folder endpoints over HTTP with the real Windows desktop layer under
// Wine. The command processor and PowerShell it starts are copies of this test program
// below a test folder named by SystemRoot; a copy started with DESKTOP_STAND_IN records its
// command line, folder, initial-folder variable and the variable that keeps the command
// processor from looking for programs in its current folder, waits for DESKTOP_GATE when
// that is set, prints DESKTOP_ANSWER and exits with DESKTOP_EXIT. Only the browser is
// recorded instead of opened.
#include "base/text.h"
#include "desktop/preview.h"
#include "platform/platform_windows.h"
#include "platform/win32.h"
#include "projects/project_meta.h"
#include "support/listener.h"
#include "support/recording_platform.h"
#include "support/self_process.h"
#include "support/temp_dir.h"
#include "support/test_server.h"

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <gtest/gtest.h>
#include <map>
#include <sstream>
#include <thread>

namespace baulotse {
namespace {

namespace fs = std::filesystem;
namespace json = boost::json;
using namespace std::chrono_literals;

// Looks the variable up in two calls. The first call, given no buffer, returns the needed size
// including the terminating null, and a zero is taken as unset. The second call returns the count
// without the null, so the resize drops it. For example, a value of "1" gives 2 and then 1.
std::optional<std::string> variable(const char* name) {
    std::u16string units = utf8ToUtf16(name);
    const wchar_t* wideName = reinterpret_cast<const wchar_t*>(units.c_str());
    DWORD size = GetEnvironmentVariableW(wideName, nullptr, 0);
    if (size == 0) {
        return std::nullopt;
    }
    std::wstring value(size, L'\0');
    value.resize(GetEnvironmentVariableW(wideName, value.data(), size));
    return win32::narrow(value);
}

// A copy started as a stand-in records and ends before any test runs.
const bool standInDone = [] {
    // The check runs during static initialisation, before main. The normal test run gets false and
    // carries on into the tests. A copy that inherits DESKTOP_STAND_IN=1 records its call and
    // exits here, so it never reaches the test framework.
    if (variable("DESKTOP_STAND_IN").value_or("") != "1") {
        return false;
    }
    wchar_t folder[MAX_PATH * 4];
    // The length returned excludes the terminating null, so the view covers only the folder name.
    DWORD length = GetCurrentDirectoryW(MAX_PATH * 4, folder);
    // Each fact is one key=value line, which records() splits back into a map.
    std::string record = "commandline=" + win32::narrow(GetCommandLineW()) + "\n" +
                         "cwd=" + win32::narrow(std::wstring_view(folder, length)) + "\n";
    // These keys are written only when the variable is set. A test reading an absent key gets an
    // empty string from the map.
    if (std::optional<std::string> initial = variable("BAULOTSE_INITIAL_FOLDER")) {
        record += "initial=" + *initial + "\n";
    }
    if (std::optional<std::string> noCurrent = variable("NoDefaultCurrentDirectoryInExePath")) {
        record += "nocwd=" + *noCurrent + "\n";
    }
    // Naming the record after the process id keeps records from several copies apart. Without
    // DESKTOP_RECORDS the record lands in the current folder.
    fs::path target =
        toPath(variable("DESKTOP_RECORDS").value_or(".")) / std::to_string(GetCurrentProcessId());
    // The record is written under ".part" and then renamed to ".rec". records() reads only ".rec"
    // files, so its polling never sees a half-written record.
    std::ofstream(fs::path(target).concat(".part"), std::ios::binary) << record;
    fs::rename(fs::path(target).concat(".part"), fs::path(target).concat(".rec"));
    if (std::optional<std::string> gate = variable("DESKTOP_GATE")) {
        // The copy polls for the gate file every 50 ms for at most 2400 rounds (120 s). After that
        // it goes on as if the gate had opened.
        for (int i = 0; i < 2400 && !fs::exists(toPath(*gate)); ++i) {
            testing::sleepMilliseconds(50);
        }
    }
    // This output is what the caller reads as the picked folder. With DESKTOP_ANSWER unset nothing
    // is printed, which stands for a cancelled dialog.
    testing::writeStream(testing::Stream::out, variable("DESKTOP_ANSWER").value_or(""));
    // DESKTOP_EXIT is parsed with atoi and defaults to 0.
    testing::exitNow(std::atoi(variable("DESKTOP_EXIT").value_or("0").c_str()));
}();

/// The real desktop layer, except that the browser is only recorded.
class RealDesktopRecordedBrowser : public testing::RecordingPlatform {
public:
    // Four calls go straight to the native platform, so console and dialog are started for real.
    // openURL is not overridden, so it lands in the base class's call list, which the preview test
    // reads.
    std::optional<std::string> findTool(const std::string& name) const override {
        return nativePlatform().findTool(name);
    }
    Status openConsole(const std::string& folder, const std::string& title,
                       const ConsoleChain& chain,
                       const std::vector<std::string>& environment) const override {
        return nativePlatform().openConsole(folder, title, chain, environment);
    }
    Result<std::string> pickFolder(const std::string& initial) const override {
        return nativePlatform().pickFolder(initial);
    }
    std::string searchPath() const override { return nativePlatform().searchPath(); }
};

class WindowsDesktopActions : public ::testing::Test {
protected:
    // Every variable the fixture or the copies touch is listed here. SetUp saves them and TearDown
    // restores them, so later tests see the environment unchanged.
    static constexpr const char* variables[] = {
        "PATH",         "SystemRoot",     "DESKTOP_STAND_IN", "DESKTOP_RECORDS",
        "DESKTOP_GATE", "DESKTOP_ANSWER", "DESKTOP_EXIT",     "NoDefaultCurrentDirectoryInExePath"};

    void SetUp() override {
        // Saving has to come before any change below, or TearDown would restore the test's own
        // values.
        for (const char* name : variables) {
            saved_.emplace_back(name, variable(name));
        }
        fs::create_directories(root_ / "records");
        fs::create_directories(root_ / "bin");
        // Node.js is only looked for, never started.
        std::ofstream(root_ / "bin" / "node.exe") << "MZ";
        // bin goes first on PATH, so the node.exe written there is found before any installed one.
        testing::setEnvironment("PATH",
                                fromPath(root_ / "bin") + ";" + variable("PATH").value_or(""));
        // Both programs are copies of this executable, placed under the folder that SystemRoot is
        // pointed at below.
        standIn({"System32", "cmd.exe"});
        standIn({"System32", "WindowsPowerShell", "v1.0", "powershell.exe"});
        testing::setEnvironment("SystemRoot", fromPath(root_ / "sys"));
        testing::setEnvironment("DESKTOP_RECORDS", fromPath(root_ / "records"));
        // Only child processes act on this variable. This process already passed the check at
        // startup.
        testing::setEnvironment("DESKTOP_STAND_IN", "1");
        // Whatever a console gets of this variable comes from the platform.
        testing::setEnvironment("NoDefaultCurrentDirectoryInExePath", std::nullopt);
        // The app keeps a pointer to platform_. platform_ is declared before app_, so it is
        // destroyed after the app.
        app_ = test::makeTestApp(fromPath(root_ / "user"), &platform_);
        server_ = std::make_unique<test::TestServer>(*app_);
    }
    void TearDown() override {
        // The server is stopped before the variables are restored. An unset variable is restored
        // by passing nullopt, which removes it.
        server_.reset();
        for (const auto& [name, value] : saved_) {
            testing::setEnvironment(name, value);
        }
    }

    // The pieces are joined below root_/sys, so {"System32", "cmd.exe"} gives
    // root_/sys/System32/cmd.exe. Each test has a fresh root_, so the target does not exist yet.
    void standIn(const std::vector<std::string>& pieces) {
        fs::path target = root_ / "sys";
        for (const std::string& piece : pieces) {
            target /= piece;
        }
        fs::create_directories(target.parent_path());
        fs::copy_file(toPath(testing::selfPath()), target);
    }

    std::string makeProject(const std::string& name) {
        fs::path folder = root_ / "Projekte" / name;
        fs::create_directories(folder);
        std::ofstream(folder / ".veltrix.json")
            << marshalProjectMeta({.version = 1, .project = name, .templateVersion = "1.0.0"});
        // The new project is taken to be the last entry in the registry's list, in whatever form
        // the registry stores paths.
        EXPECT_TRUE(app_->registry.add(fromPath(folder)));
        return app_->registry.list().back();
    }

    /// The records of the stand-ins so far, once `count` have arrived (waiting generously).
    std::vector<std::map<std::string, std::string>> records(std::size_t count) {
        std::vector<std::map<std::string, std::string>> out;
        // All ".rec" files are reread every 25 ms, for at most 1200 rounds (30 s), until at least
        // `count` are there. Fewer may be returned on timeout, so callers assert the size. The
        // order follows the directory listing.
        for (int i = 0; i < 1200; ++i) {
            out.clear();
            for (const auto& entry : fs::directory_iterator(root_ / "records")) {
                if (entry.path().extension() != ".rec") {
                    continue;
                }
                std::ifstream in(entry.path(), std::ios::binary);
                std::map<std::string, std::string>& fields = out.emplace_back();
                for (std::string line; std::getline(in, line);) {
                    std::size_t eq = line.find('=');
                    // The split is at the first '=', so a command line containing '=' stays whole.
                    // A line without '=' gives npos, and npos + 1 wraps to 0, so the whole line
                    // becomes both key and value.
                    fields[line.substr(0, eq)] = line.substr(eq + 1);
                }
            }
            if (out.size() >= count) {
                break;
            }
            std::this_thread::sleep_for(25ms);
        }
        return out;
    }
    void clearRecords() {
        // Every file is removed, ".part" ones included, so the next records(1) sees only the next
        // action's copy.
        for (const auto& entry : fs::directory_iterator(root_ / "records")) {
            fs::remove(entry.path());
        }
    }

    test::HttpReply post(const std::string& route, const json::object& body) {
        return server_->call("POST", route, json::serialize(body));
    }

    // root_ is declared first, so the temporary folder is destroyed last, after server, app and
    // platform.
    test::TempDir root_;
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
    RealDesktopRecordedBrowser platform_;
    std::unique_ptr<App> app_;
    std::unique_ptr<test::TestServer> server_;
};

TEST_F(WindowsDesktopActions, RunOpensTheConsoleCommandLines) {
    const std::string shop = makeProject("shop");
    EXPECT_EQ(data(post("/api/run", {{"path", shop}, {"task", "test"}})),
              "Prüfung und Build laufen im neuen Fenster.");
    // The run endpoint answers once the console is started, but the copy's record may arrive
    // later, hence the wait.
    auto got = records(1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0]["commandline"],
              R"(cmd.exe /d /k "title Baulotse - Pruefen und bauen && npm ci && npm test && )"
              R"(echo. && echo ALLES IN ORDNUNG: Pruefung und Build erfolgreich.")");
    // The recorded folder and the registry path are compared without regard to letter case.
    EXPECT_EQ(asciiLower(got[0]["cwd"]), asciiLower(shop));
    // "npm" is never looked for in the project folder, where a "npm.cmd" may lie.
    EXPECT_EQ(got[0]["nocwd"], "1");
    // Clearing here keeps the first run's record out of the preview's records(1).
    clearRecords();

    // Something answers on the preview port, so the watcher opens the page at once.
    testing::Listener devServer("127.0.0.1", 5173);
    EXPECT_EQ(data(post("/api/run", {{"path", shop}, {"task", "preview"}})),
              "Die Vorschau startet im neuen Fenster und öffnet sich gleich im Browser. Zum "
              "Beenden das Fenster schließen.");
    got = records(1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0]["commandline"],
              R"(cmd.exe /d /k "title Baulotse - Vorschau && npm ci && npm run dev")");
    EXPECT_EQ(asciiLower(got[0]["cwd"]), asciiLower(shop));
    EXPECT_EQ(got[0]["nocwd"], "1");
    // The page is opened by a watcher after the endpoint has answered, so the test waits up to 30
    // s for the call.
    for (int i = 0; i < 1200 && platform_.calls().empty(); ++i) {
        std::this_thread::sleep_for(25ms);
    }
    // Exactly one call is expected: console and folder calls are forwarded, not recorded.
    ASSERT_EQ(platform_.calls().size(), 1u);
    EXPECT_EQ(platform_.calls()[0].operation, "openURL");
    EXPECT_EQ(platform_.calls()[0].target, previewPage);
}

TEST_F(WindowsDesktopActions, PickFolderThroughPowerShell) {
    const std::string start = fromPath(root_ / "Projekte");
    // The answer ends in CR LF, and the expected path has neither, so the trailing line break must
    // be dropped.
    testing::setEnvironment("DESKTOP_ANSWER", "C:\\Users\\J\xC3\xB6rg\\Projekte\r\n");
    EXPECT_EQ(data(post("/api/pick-folder", {{"path", start}})),
              json::parse("{\"path\":\"C:\\\\Users\\\\J\xC3\xB6rg\\\\Projekte\"}"));
    auto got = records(1);
    ASSERT_EQ(got.size(), 1u);
    // The initial folder reaches PowerShell through BAULOTSE_INITIAL_FOLDER, not through its
    // command line.
    EXPECT_EQ(got[0]["initial"], start);
    EXPECT_NE(got[0]["commandline"].find("-EncodedCommand"), std::string::npos);
    clearRecords();

    // Cancelled: nothing on standard output.
    testing::setEnvironment("DESKTOP_ANSWER", std::nullopt);
    // An empty initial path is accepted too, and empty output comes back as an empty path.
    EXPECT_EQ(data(post("/api/pick-folder", {{"path", ""}})), json::parse(R"({"path":""})"));
    clearRecords();

    // While the dialog is open, other exclusive actions are refused; the list is answered.
    testing::setEnvironment("DESKTOP_GATE", fromPath(root_ / "gate"));
    testing::setEnvironment("DESKTOP_ANSWER", "D:\\Arbeit");
    auto picking = std::async(std::launch::async, [&] {
        return post("/api/pick-folder", {{"path", start}});
    });
    // Once the copy has recorded, the pick is known to be in progress.
    ASSERT_EQ(records(1).size(), 1u);
    // The create request is refused with 409 while the pick holds the exclusive slot, but the
    // project list still answers with 200.
    EXPECT_EQ(server_->call("POST", "/api/create", R"({"parent":"C:\\","name":"shop"})").status,
              409);
    EXPECT_EQ(server_->call("GET", "/api/projects").status, 200);
    // Writing the gate file releases the copy, which then prints its answer and lets the pick
    // request finish.
    std::ofstream(root_ / "gate") << "go";
    EXPECT_EQ(data(picking.get()), json::parse(R"({"path":"D:\\Arbeit"})"));
}

} // namespace
} // namespace baulotse
