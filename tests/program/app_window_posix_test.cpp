// The Linux program in its app window: on a virtual display (Xvfb) with the real Chromium,
// and with stand-in browsers that end in ways a real one may.
#include "base/text.h"
#include "support/dev_program.h"
#include "support/temp_dir.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace baulotse {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

/// An X server of its own (Xvfb) for one test suite; the display number comes from the
/// server itself once it accepts connections.
class VirtualDisplay {
public:
    VirtualDisplay() {
        int fds[2];
        if (::pipe(fds) != 0) {
            return;
        }
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(fds[1], 3);
            int null = ::open("/dev/null", O_RDWR);
            ::dup2(null, 0);
            ::dup2(null, 1);
            ::dup2(null, 2);
            ::execl("/usr/bin/Xvfb", "Xvfb", "-displayfd", "3", "-screen", "0", "1920x1080x24",
                    "-nolisten", "tcp", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(fds[1]);
        std::string number;
        char c = 0;
        while (::read(fds[0], &c, 1) == 1 && c != '\n') {
            number += c;
        }
        ::close(fds[0]);
        if (!number.empty()) {
            name_ = ":" + number;
        }
    }
    ~VirtualDisplay() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;

    /// ":N", or empty when the server did not start.
    [[nodiscard]] const std::string& name() const { return name_; }

private:
    pid_t pid_ = -1;
    std::string name_;
};

std::string readAll(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
}

/// The standard output of a shell command line.
std::string capture(const std::string& command) {
    std::string out;
    if (std::FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        std::size_t n = 0;
        while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
            out.append(buffer, n);
        }
        ::pclose(pipe);
    }
    return out;
}

/// The command lines (arguments joined by blanks) of all processes that mention `needle`.
std::vector<std::string> commandLinesWith(const std::string& needle) {
    std::vector<std::string> lines;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/proc", ec)) {
        std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        std::string line = readAll(entry.path() / "cmdline");
        std::replace(line.begin(), line.end(), '\0', ' ');
        if (line.find(needle) != std::string::npos) {
            lines.push_back(line);
        }
    }
    return lines;
}

class AppWindow : public ::testing::Test {
protected:
    static void SetUpTestSuite() { display_ = new VirtualDisplay(); }
    static void TearDownTestSuite() {
        delete display_;
        display_ = nullptr;
    }

    void SetUp() override {
        ASSERT_FALSE(display_->name().empty()) << "Xvfb did not start (run scripts/setup)";
        fs::create_directories(dir_ / "home");
        fs::create_directories(dir_ / "bin");
    }

    /// Starts the program on the virtual display with the test's bin folder first on the
    /// search path, followed by the system's folders unless `SearchPath::binOnly`.
    enum class SearchPath { withSystem, binOnly };
    std::unique_ptr<test::DevProgram> start(SearchPath path = SearchPath::withSystem) {
        std::string bin = fromPath(dir_ / "bin");
        return std::make_unique<test::DevProgram>(
            fromPath(dir_ / "home"), path == SearchPath::withSystem ? bin + ":/usr/bin:/bin" : bin,
            std::vector<std::string>{"--allow-http", "--template-url", "http://127.0.0.1:9/"},
            std::vector<std::string>{"DISPLAY=" + display_->name()});
    }

    /// A window id of the display whose title is exactly `title`, waiting up to `limit`.
    std::string waitForWindow(const std::string& title, std::chrono::seconds limit) const {
        auto until = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < until) {
            std::string ids = capture("DISPLAY=" + display_->name() + " xdotool search --name '^" +
                                      title + "$' 2>/dev/null");
            if (!ids.empty()) {
                return std::string(trimSpace(ids.substr(0, ids.find('\n'))));
            }
            std::this_thread::sleep_for(250ms);
        }
        return {};
    }

    void script(const std::string& name, const std::string& text) const {
        std::ofstream(dir_ / "bin" / name) << "#!/bin/sh\n" << text;
        fs::permissions(dir_ / "bin" / name, fs::perms::owner_all);
    }

    fs::path configDir() const { return dir_ / "home/.config/Baulotse"; }

    static VirtualDisplay* display_;
    test::TempDir dir_;
};

VirtualDisplay* AppWindow::display_ = nullptr;

TEST_F(AppWindow, ShowsThePageAndEndsWhenClosed) {
    ASSERT_TRUE(fs::exists("/usr/bin/chromium")) << "chromium is missing (run scripts/setup)";
    fs::create_symlink("/usr/bin/chromium", dir_ / "bin" / "chromium");
    auto program = start();
    auto [port, token] = test::parseStartURL(program->startURL());
    ASSERT_NE(port, 0);

    // The title is the page's own: the start page that forwards to it has another.
    std::string window = waitForWindow("Baulotse", 120s);
    ASSERT_FALSE(window.empty()) << "no window titled Baulotse (xdotool from scripts/setup?)";

    const std::string profiles = fromPath(configDir() / "WebView2") + "/run-";
    std::vector<std::string> browsers = commandLinesWith(profiles);
    EXPECT_FALSE(browsers.empty());
    for (const std::string& line : browsers) {
        EXPECT_EQ(line.find(token), std::string::npos) << line;
    }

    // Closed as a user closes it: Ctrl+W in the focused window.
    capture("DISPLAY=" + display_->name() + " xdotool windowfocus --sync " + window +
            " key ctrl+w 2>&1");
    EXPECT_EQ(program->waitExit(60s), 0);
    EXPECT_TRUE(fs::is_empty(configDir() / "WebView2"));
    std::string log = readAll(configDir() / "baulotse.log");
    EXPECT_EQ(log.find("fatal"), std::string::npos) << log;
}

TEST_F(AppWindow, ABrowserFailingAfterThePageLoadedEndsQuietly) {
    // A stand-in that loads what the start page forwards to, as the page does, when
    // LOAD_PAGE is set, and then ends with status 3 like a crashed browser.
    script("chromium", R"sh(for arg in "$@"; do
  case "$arg" in --app=file://*) start=${arg#--app=file://} ;; esac
done
url=$(sed -n 's/.*url=\([^"]*\)".*/\1/p' "$start")
if [ -e "$0.load" ]; then
  curl -s -H "X-Baulotse-Token: ${url#*token=}" "${url%%\?*}api/ping" > "$0.ping"
fi
exit 3
)sh");
    struct Case {
        bool loads;
        int exitCode;
        const char* logged;
    };
    constexpr std::array<Case, 2> cases{{
        {true, 0, "app window: browser ended with exit status 3\n"},
        {false, 1, "fatal: das App-Fenster (Chromium) konnte nicht erstellt werden\n"},
    }};
    for (const auto& [loads, exitCode, logged] : cases) {
        SCOPED_TRACE(loads ? "page loaded" : "page never loaded");
        fs::remove(configDir() / "baulotse.log");
        if (loads) {
            std::ofstream(dir_ / "bin" / "chromium.load") << "";
        } else {
            fs::remove(dir_ / "bin" / "chromium.load");
        }
        auto program = start();
        EXPECT_EQ(program->waitExit(60s), exitCode);
        std::string log = readAll(configDir() / "baulotse.log");
        EXPECT_NE(log.find(logged), std::string::npos) << log;
        EXPECT_EQ(log.find("fatal") != std::string::npos, !loads) << log;
        if (loads) {
            EXPECT_EQ(readAll(dir_ / "bin" / "chromium.ping"), "{\"data\":\"ok\"}\n");
        }
        EXPECT_TRUE(fs::is_empty(configDir() / "WebView2"));
    }
}

TEST_F(AppWindow, WithoutChromiumTheNoticeNamesIt) {
    // No browser for the app window: the page goes to the default browser (here none
    // either), after a notice that names what is missing on Linux.
    auto program = start(SearchPath::binOnly);
    ASSERT_NE(test::parseStartURL(program->startURL()).port, 0);
    std::string notice = program->readLineWith("Baulotse: ");
    EXPECT_EQ(notice, "Baulotse: Für das App-Fenster fehlt ein Browser der Chromium-Familie "
                      "(„chromium“, „chromium-browser“ oder „google-chrome“).\n");
}

} // namespace
} // namespace baulotse
