// The POSIX desktop layer against recording stand-ins of the desktop programs: every test
// puts small shell scripts named like the real programs on PATH, calls the operation and
// reads back what the script recorded (its arguments, folder, environment and session).

#include "base/text.h"
#include "platform/platform_posix.h"
#include "platform/process.h"
#include "platform/window_host.h"

#include <arpa/inet.h>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <netinet/in.h>
#include <sstream>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace baulotse::posix {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

/// Sets or unsets an environment variable for one scope.
class ScopedEnv {
public:
    // Records the variable's current value, or its absence, before changing it, so the destructor
    // restores the earlier state exactly, including unsetting a variable that did not exist
    // before.
    ScopedEnv(std::string name, std::optional<std::string> value) : name_(std::move(name)) {
        if (const char* old = std::getenv(name_.c_str())) {
            old_ = old;
        }
        set(value);
    }
    ~ScopedEnv() { set(old_); }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    // A value overwrites the variable; nullopt removes it.
    void set(const std::optional<std::string>& value) {
        if (value) {
            ::setenv(name_.c_str(), value->c_str(), 1);
        } else {
            ::unsetenv(name_.c_str());
        }
    }
    std::string name_;
    std::optional<std::string> old_;
};

/// What a stand-in recorded: its arguments in order, and key=value facts.
struct Record {
    // Arguments exactly as received, read from the NUL-separated args file, so spaces and empty
    // words survive.
    std::vector<std::string> args;
    // Lines of the facts file, such as cwd, pid, sid, stdin, stdout and gate (gate only when GATE
    // was set).
    std::map<std::string, std::string> facts;
    std::map<std::string, std::string> env;
};

// The stand-in: records its folder, process and session ids, standard handles, arguments
// and environment; waits for the gate file when GATE names one (a caller that waited for
// the program would make it time out) and records whether the gate came.
constexpr const char* standInScript = R"sh(#!/bin/sh
name=${0##*/}
out="$RECORD_DIR/$name"
stdin=$(/bin/readlink /proc/$$/fd/0)
stdout=$(/bin/readlink /proc/$$/fd/1)
{
  printf 'cwd=%s\n' "$(pwd)"
  printf 'pid=%s\n' "$$"
  stat=$(/bin/cat /proc/$$/stat)
  stat=${stat##*) }
  i=0
  for field in $stat; do
    i=$((i+1))
    if [ $i -eq 4 ]; then printf 'sid=%s\n' "$field"; fi
  done
  printf 'stdin=%s\nstdout=%s\n' "$stdin" "$stdout"
} > "$out.facts.tmp"
for arg in "$@"; do printf '%s\0' "$arg"; done > "$out.args"
/usr/bin/env -0 > "$out.env"
if [ -n "$GATE" ]; then
  i=0
  while [ ! -e "$GATE" ] && [ $i -lt 200 ]; do /bin/sleep 0.05; i=$((i+1)); done
  if [ -e "$GATE" ]; then echo gate=seen >> "$out.facts.tmp"; else echo gate=timeout >> "$out.facts.tmp"; fi
fi
/bin/mv "$out.facts.tmp" "$out.facts"
)sh";

// Each test gets a fresh temporary root. Its bin folder is the only PATH entry, its records folder
// is RECORD_DIR, and GATE names root/gate, which stays absent until openGate creates it.
class PosixDesktop : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp rewrites the XXXXXX in place, so the pattern must be a writable array.
        char pattern[] = "/tmp/baulotse-desktop-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        root_ = pattern;
        bin_ = root_ / "bin";
        records_ = root_ / "records";
        fs::create_directories(bin_);
        fs::create_directories(records_);
        path_.emplace("PATH", bin_.string());
        recordDir_.emplace("RECORD_DIR", records_.string());
        gate_.emplace("GATE", (root_ / "gate").string());
    }
    // Restores the variables in reverse order of SetUp, then removes the root; the error_code
    // overload keeps a failed removal from throwing during teardown.
    void TearDown() override {
        gate_.reset();
        recordDir_.reset();
        path_.reset();
        std::error_code ec;
        fs::remove_all(root_, ec);
    }

    /// Puts a recording stand-in named `name` into the PATH folder; `extra` is shell text
    /// run after recording.
    void standIn(const std::string& name, const std::string& extra = "") {
        std::ofstream script(bin_ / name);
        script << standInScript << extra;
        script.close();
        // owner_all gives the owner read, write and execute, which is enough to run the script.
        fs::permissions(bin_ / name, fs::perms::owner_all);
    }

    void openGate() { std::ofstream(root_ / "gate") << "go"; }

    /// Waits until the stand-in `name` has finished recording, then reads its record.
    Record waitForRecord(const std::string& name) {
        // The script writes the facts file last, by renaming it, so its presence means args and
        // env are already complete. The loop polls for up to 400 × 25 ms = 10 s.
        fs::path facts = records_ / (name + ".facts");
        for (int i = 0; i < 400 && !fs::exists(facts); ++i) {
            std::this_thread::sleep_for(25ms);
        }
        Record record;
        if (!fs::exists(facts)) {
            ADD_FAILURE() << name << " recorded nothing";
            return record;
        }
        std::ifstream factsIn(facts);
        for (std::string line; std::getline(factsIn, line);) {
            size_t eq = line.find('=');
            record.facts[line.substr(0, eq)] = line.substr(eq + 1);
        }
        record.args = readZeroSeparated(records_ / (name + ".args"));
        for (const std::string& entry : readZeroSeparated(records_ / (name + ".env"))) {
            size_t eq = entry.find('=');
            record.env[entry.substr(0, eq)] = entry.substr(eq + 1);
        }
        return record;
    }

    bool recorded(const std::string& name) { return fs::exists(records_ / (name + ".args")); }

    // Splits on NUL bytes, matching printf '%s\0' and env -0 in the script, so items may contain
    // spaces and newlines.
    static std::vector<std::string> readZeroSeparated(const fs::path& file) {
        std::ifstream in(file, std::ios::binary);
        std::vector<std::string> items;
        for (std::string item; std::getline(in, item, '\0');) {
            items.push_back(item);
        }
        return items;
    }

    static std::string readFile(const fs::path& file) {
        std::ifstream in(file, std::ios::binary);
        std::stringstream content;
        content << in.rdbuf();
        return content.str();
    }

    /// Checks that a stand-in was started detached and released before it ended.
    static void expectDetached(const Record& record) {
        // A process that leads its own session has a session id equal to its pid. gate=seen means
        // it was still waiting when the test opened the gate, so the platform call returned before
        // the program ended.
        EXPECT_EQ(record.facts.at("sid"), record.facts.at("pid")) << "not a session of its own";
        EXPECT_EQ(record.facts.at("stdin"), "/dev/null");
        EXPECT_EQ(record.facts.at("stdout"), "/dev/null");
        EXPECT_EQ(record.facts.at("gate"), "seen") << "the caller waited for the program";
    }

    PosixPlatform platform_;
    fs::path root_, bin_, records_;
    // Held in optionals so that TearDown can restore them before the root is removed, and so that
    // subclasses can drop one, as FolderPicker does with gate_.
    std::optional<ScopedEnv> path_, recordDir_, gate_;
};

// searchPathFrom keeps only absolute entries and drops later entries naming the same folder,
// keeping the first spelling. "/opt/x/", "/opt/x", "/opt/./x" and "/opt/y/../x" all name /opt/x,
// so only "/opt/x/" is left. Relative and empty entries are dropped, and an empty PATH stays
// empty.
TEST(PosixSearchPath, AbsoluteEntriesOnceInFirstForm) {
    struct Case {
        std::string path, expected;
    };
    const std::vector<Case> cases{
        {"/usr/bin:/bin", "/usr/bin:/bin"},
        {"/opt/x/:/opt/x:/opt/./x:/opt/y/../x", "/opt/x/"},
        {"bin:.::relative/dir:/usr/bin", "/usr/bin"},
        {"", ""},
        {"/a:/b:/a", "/a:/b"},
    };
    for (const auto& [path, expected] : cases) {
        EXPECT_EQ(searchPathFrom(path), expected) << path;
    }
}

TEST_F(PosixDesktop, FindsExecutablesByName) {
    fs::create_directories(root_ / "early" / "git");   // a folder named like the tool
    std::ofstream(root_ / "early" / "node") << "data"; // not executable
    std::ofstream(root_ / "early" / "npm.cmd") << "";
    fs::create_directories(root_ / "late");
    for (const char* tool : {"git", "node"}) {
        std::ofstream(root_ / "late" / tool) << "#!/bin/sh\n";
        fs::permissions(root_ / "late" / tool, fs::perms::owner_all);
    }
    fs::create_symlink(root_ / "late" / "git", root_ / "early" / "code");
    ScopedEnv path("PATH",
                   "relative:" + (root_ / "early").string() + ":" + (root_ / "late").string());

    // The search passes over the relative entry and over a folder named like the tool in "early",
    // and finds the executable file in "late".
    EXPECT_EQ(platform_.findTool("git"), (root_ / "late" / "git").string());
    EXPECT_EQ(platform_.findTool("node"), (root_ / "late" / "node").string());
    // npm exists only as npm.cmd, which does not count as npm.
    EXPECT_EQ(platform_.findTool("npm"), std::nullopt);
    // A name containing a path separator is not resolved against PATH entries.
    EXPECT_EQ(platform_.findTool("../late/git"), std::nullopt);
    // A link to an executable counts: Debian's alternatives are links.
    EXPECT_EQ(platform_.findVSCode(), (root_ / "early" / "code").string());
}

TEST_F(PosixDesktop, OpensLinksAndFoldersDetached) {
    standIn("xdg-open");
    // Each open call must return while xdg-open still waits at the gate; the mailto address and
    // the folder with a space each arrive as one unchanged argument.
    ASSERT_TRUE(platform_.openURL("mailto:team@example.invalid?subject=Freigabe"));
    openGate();
    Record record = waitForRecord("xdg-open");
    EXPECT_EQ(record.args,
              std::vector<std::string>{"mailto:team@example.invalid?subject=Freigabe"});
    expectDetached(record);

    // Removing the gate and the old facts file makes the second run wait again and makes
    // waitForRecord read the new record, not the first one.
    fs::remove(root_ / "gate");
    fs::remove(records_ / "xdg-open.facts");
    ASSERT_TRUE(platform_.openFolder("/home/anna/Projekte/mein shop"));
    openGate();
    record = waitForRecord("xdg-open");
    EXPECT_EQ(record.args, std::vector<std::string>{"/home/anna/Projekte/mein shop"});
    expectDetached(record);
}

TEST_F(PosixDesktop, OpeningFailsBeforeStartingAnything) {
    standIn("xdg-open");
    Status nul = platform_.openURL(std::string("https://example.invalid/\0x", 25));
    ASSERT_FALSE(nul);
    EXPECT_EQ(nul.error().kind(), ErrorKind::technical);
    fs::remove(bin_ / "xdg-open");
    Status missing = platform_.openFolder("/tmp");
    ASSERT_FALSE(missing);
    EXPECT_NE(missing.error().message().find("xdg-open"), std::string::npos);
    std::this_thread::sleep_for(100ms);
    EXPECT_FALSE(recorded("xdg-open"));
}

// openConsole opens a terminal with a prefixed title in the working folder, passes exactly the
// given environment, and runs the chain through sh -c.
TEST_F(PosixDesktop, ConsoleRunsTheChainInATitledTerminal) {
    // The stand-in terminal runs what follows "-e", as a real one would.
    standIn("x-terminal-emulator", R"sh(while [ $# -gt 0 ] && [ "$1" != "-e" ]; do shift; done
shift
exec "$@" </dev/null
)sh");
    fs::path project = root_ / "mein projekt";
    fs::create_directories(project);
    ConsoleChain chain{
        {ConsoleChain::run({"/bin/sh", "-c", "pwd > chain.txt; echo \"$MARK\" >> chain.txt"}),
         ConsoleChain::echo("ALLES IN ORDNUNG: it's done"),
         ConsoleChain::run({"/bin/sh", "-c", "echo after >> chain.txt"})}};
    // MARK is given twice and the console must see the later value; HOME is not in the list, so it
    // must be absent in the console.
    std::vector<std::string> environment{"PATH=/usr/bin:/bin", "MARK=first",
                                         "RECORD_DIR=" + records_.string(),
                                         "GATE=" + (root_ / "gate").string(), "MARK=second"};

    ASSERT_TRUE(platform_.openConsole(project.string(), "Installation", chain, environment));
    openGate();
    Record record = waitForRecord("x-terminal-emulator");
    // Six arguments: -T, the title, -e, /bin/sh, -c and the rendered chain. The chain ends by
    // exec-ing the user's shell, or sh, so the terminal window stays usable afterwards.
    ASSERT_EQ(record.args.size(), 6u);
    EXPECT_EQ(std::vector<std::string>(record.args.begin(), record.args.begin() + 5),
              (std::vector<std::string>{"-T", "Baulotse - Installation", "-e", "/bin/sh", "-c"}));
    EXPECT_EQ(record.args[5], renderForSh(chain) + "; exec \"${SHELL:-sh}\"");
    EXPECT_EQ(record.facts.at("cwd"), project.string());
    // Exactly the given environment, a later entry replacing an earlier one.
    EXPECT_EQ(record.env.at("MARK"), "second");
    EXPECT_EQ(record.env.count("HOME"), 0u);
    expectDetached(record);

    fs::path output = project / "chain.txt";
    for (int i = 0; i < 200 && readFile(output).find("after") == std::string::npos; ++i) {
        std::this_thread::sleep_for(25ms);
    }
    // The first line, from pwd, shows that the chain ran in the project folder; the second shows
    // the later MARK.
    EXPECT_EQ(readFile(output), project.string() + "\nsecond\nafter\n");
}

// A bare tool name in the chain must resolve only through absolute PATH entries. This holds even
// when the given or inherited PATH has ".", empty or "./" entries that would find the project's
// own npm.
TEST_F(PosixDesktop, ConsoleNeverRunsAProgramOfTheProjectFolderForABareName) {
    standIn("x-terminal-emulator", R"sh(while [ $# -gt 0 ] && [ "$1" != "-e" ]; do shift; done
shift
exec "$@" </dev/null
)sh");
    const fs::path project = root_ / "shop";
    const fs::path tools = root_ / "tools";
    fs::create_directories(project);
    fs::create_directories(tools);
    auto script = [](const fs::path& file, const std::string& text) {
        std::ofstream(file) << "#!/bin/sh\n" << text;
        fs::permissions(file, fs::perms::owner_all);
    };
    // The project brought a program named like the tool; the tool writes what it was asked.
    script(project / "npm", "echo planted > planted.txt\n");
    script(tools / "npm", "echo \"tool $*\" >> ran.txt\n");
    ConsoleChain chain{{ConsoleChain::run({"npm", "ci"}), ConsoleChain::run({"npm", "test"})}};
    openGate();

    // Search paths whose empty or relative entries would name the project folder, given
    // to the console or (empty environment) inherited from this program.
    struct Case {
        std::string path;
        bool inherited;
        std::string consolePath;
    };
    const std::string t = tools.string();
    // The console's PATH keeps only absolute entries: ".:t", ":t" and "./:t:" all become t, and
    // the inherited ".:bin:t" becomes "bin:t".
    const std::array<Case, 4> cases{{
        {".:" + t, false, t},
        {":" + t, false, t},
        {"./:" + t + ":", false, t},
        {".:" + bin_.string() + ":" + t, true, bin_.string() + ":" + t},
    }};
    for (const auto& [path, inherited, consolePath] : cases) {
        SCOPED_TRACE(path);
        std::optional<ScopedEnv> ownPath;
        std::vector<std::string> environment;
        // With an empty environment, openConsole uses this process's own variables, so ownPath
        // temporarily sets the PATH it will inherit.
        if (inherited) {
            ownPath.emplace("PATH", path);
        } else {
            environment = {"PATH=" + path, "RECORD_DIR=" + records_.string()};
        }
        ASSERT_TRUE(platform_.openConsole(project.string(), "Pruefen", chain, environment));
        // Polls for up to 400 × 25 ms = 10 s until both steps of the chain have run the tool.
        for (int i = 0; i < 400 && readFile(project / "ran.txt") != "tool ci\ntool test\n"; ++i) {
            std::this_thread::sleep_for(25ms);
        }
        EXPECT_EQ(readFile(project / "ran.txt"), "tool ci\ntool test\n");
        EXPECT_FALSE(fs::exists(project / "planted.txt"));
        EXPECT_EQ(waitForRecord("x-terminal-emulator").env.at("PATH"), consolePath);
        fs::remove(project / "ran.txt");
        fs::remove(project / "planted.txt");
        // Clearing the records makes the next case's waitForRecord wait for its own run instead of
        // reading this one.
        for (const auto& entry : fs::directory_iterator(records_)) {
            fs::remove(entry.path());
        }
    }
}

TEST_F(PosixDesktop, ConsoleFallsBackToXtermAndFailsWithoutTerminal) {
    ConsoleChain chain{{ConsoleChain::run({"npm", "ci"})}};
    // With neither terminal program on PATH, the call fails with a message that mentions a
    // terminal.
    Status none = platform_.openConsole(root_.string(), "Vorschau", chain, {});
    ASSERT_FALSE(none);
    EXPECT_NE(none.error().message().find("terminal"), std::string::npos);

    standIn("xterm");
    // With only xterm present, xterm is used, and the title comes second, after its option.
    ASSERT_TRUE(platform_.openConsole(root_.string(), "Vorschau", chain, {}));
    openGate();
    Record record = waitForRecord("xterm");
    EXPECT_EQ(record.args.at(1), "Baulotse - Vorschau");
    // No environment given: the program's own.
    EXPECT_EQ(record.env.at("RECORD_DIR"), records_.string());

    // A working folder that does not exist is refused with a message naming it as the working
    // folder.
    Status noFolder = platform_.openConsole((root_ / "fehlt").string(), "Vorschau", chain, {});
    ASSERT_FALSE(noFolder);
    EXPECT_NE(noFolder.error().message().find("working folder"), std::string::npos);
}

// The folder path, space included, must reach the editor as a single argument, and the editor
// starts detached.
TEST_F(PosixDesktop, EditorGetsTheFolderAsOneArgument) {
    standIn("code");
    std::optional<std::string> code = platform_.findVSCode();
    ASSERT_TRUE(code);
    ASSERT_TRUE(platform_.launchVSCode(*code, "/home/anna/Projekte/mein shop"));
    openGate();
    Record record = waitForRecord("code");
    EXPECT_EQ(record.args, std::vector<std::string>{"/home/anna/Projekte/mein shop"});
    expectDetached(record);

    // A path to a program that does not exist makes launchVSCode fail.
    Status missing = platform_.launchVSCode((root_ / "missing" / "code").string(), "/tmp");
    EXPECT_FALSE(missing);
}

/// A listening socket that stands in for a display server.
class FakeDisplay {
public:
    // The zero-initialised address supplies the terminating NUL after the copied path, so the path
    // must be shorter than sun_path.
    static FakeDisplay unixSocket(const fs::path& path) {
        FakeDisplay d;
        d.fd_ = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::string text = path.string();
        std::copy(text.begin(), text.end(), address.sun_path);
        EXPECT_EQ(::bind(d.fd_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        EXPECT_EQ(::listen(d.fd_, 8), 0);
        return d;
    }
    // Binds to loopback with port 0, so the system chooses a free port; getsockname reads it back,
    // and it is returned through `port`.
    static FakeDisplay loopbackTcp(unsigned& port) {
        FakeDisplay d;
        d.fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(::bind(d.fd_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        EXPECT_EQ(::listen(d.fd_, 8), 0);
        socklen_t size = sizeof address;
        ::getsockname(d.fd_, reinterpret_cast<sockaddr*>(&address), &size);
        port = ntohs(address.sin_port);
        return d;
    }
    // Moving leaves -1 in the source, so only one object ever closes the descriptor.
    FakeDisplay(FakeDisplay&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    ~FakeDisplay() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }

private:
    // Private, so instances come only from the two factories, which open the socket.
    FakeDisplay() = default;
    int fd_ = -1;
};

// displayAvailable needs a listener, not only variables. WAYLAND_DISPLAY may be an absolute socket
// path or a name inside XDG_RUNTIME_DIR; DISPLAY "host:n" maps to TCP port 6000 + n.
TEST_F(PosixDesktop, DisplayCheck) {
    ScopedEnv noX("DISPLAY", std::nullopt);
    ScopedEnv noWayland("WAYLAND_DISPLAY", std::nullopt);
    EXPECT_FALSE(displayAvailable());
    {
        ScopedEnv wayland("WAYLAND_DISPLAY", (root_ / "wayland-9").string());
        EXPECT_FALSE(displayAvailable()) << "a socket nobody listens on";
        FakeDisplay server = FakeDisplay::unixSocket(root_ / "wayland-9");
        EXPECT_TRUE(displayAvailable());
    }
    {
        FakeDisplay server = FakeDisplay::unixSocket(root_ / "wayland-1");
        ScopedEnv runtime("XDG_RUNTIME_DIR", root_.string());
        ScopedEnv wayland("WAYLAND_DISPLAY", "wayland-1");
        EXPECT_TRUE(displayAvailable());
    }
    unsigned port = 0;
    {
        FakeDisplay server = FakeDisplay::loopbackTcp(port);
        ASSERT_GT(port, 6000u);
        ScopedEnv x("DISPLAY", "127.0.0.1:" + std::to_string(port - 6000) + ".0");
        EXPECT_TRUE(displayAvailable());
    }
    // The inner scope closed that listener, so the same display number, this time without a screen
    // part, must now report no display.
    ScopedEnv closed("DISPLAY", "127.0.0.1:" + std::to_string(port - 6000));
    EXPECT_FALSE(displayAvailable());
    ScopedEnv garbage("DISPLAY", "nonsense");
    EXPECT_FALSE(displayAvailable());
}

class FolderPicker : public PosixDesktop {
protected:
    void SetUp() override {
        PosixDesktop::SetUp();
        gate_.reset(); // the picker is waited for by design
        display_.emplace(FakeDisplay::unixSocket(root_ / "wayland-0"));
        wayland_.emplace("WAYLAND_DISPLAY", (root_ / "wayland-0").string());
        x_.emplace("DISPLAY", std::nullopt);
        // The stand-in answers what the test puts in ANSWER and exits with STATUS.
        standIn("zenity", "printf '%s' \"$ANSWER\"\nexit \"$STATUS\"\n");
    }
    void TearDown() override {
        x_.reset();
        wayland_.reset();
        display_.reset();
        PosixDesktop::TearDown();
    }

    // ANSWER and STATUS exist only during the call, and zenity inherits them from this process.
    Result<std::string> pick(const std::string& initial, const std::string& answer, int status) {
        ScopedEnv a("ANSWER", answer);
        ScopedEnv s("STATUS", std::to_string(status));
        return platform_.pickFolder(initial);
    }

    std::optional<FakeDisplay> display_;
    std::optional<ScopedEnv> wayland_, x_;
};

TEST_F(FolderPicker, Outcomes) {
    const std::string picked = "/home/anna/Übungen/mein projekt ";
    struct Case {
        std::string answer;
        int status;
        std::optional<std::string> folder; // nothing: an error
        ErrorKind kind = ErrorKind::technical;
    };
    // An absolute answer keeps its trailing space and loses only the newline. An empty answer is a
    // cancel returning "", both with exit status 1 and 0. A relative path or two lines is a
    // technical error. Exit statuses 5 and 255 are the user-facing error with a fixed message.
    const std::vector<Case> cases{
        {picked + "\n", 0, picked},
        {"", 1, ""},
        {"", 0, ""},
        {"Projekte/shop\n", 0, std::nullopt, ErrorKind::technical},
        {"/a\n/b\n", 0, std::nullopt, ErrorKind::technical},
        {"", 5, std::nullopt, ErrorKind::user},
        {"", 255, std::nullopt, ErrorKind::user},
    };
    for (const auto& [answer, status, folder, kind] : cases) {
        Result<std::string> got = pick("", answer, status);
        if (folder) {
            ASSERT_TRUE(got) << answer << ": " << got.error().message();
            EXPECT_EQ(*got, *folder);
        } else {
            ASSERT_FALSE(got) << answer;
            EXPECT_EQ(got.error().kind(), kind) << answer;
            if (kind == ErrorKind::user) {
                EXPECT_EQ(got.error().message(), "Die Ordnerauswahl konnte nicht geöffnet werden.");
            } else {
                EXPECT_EQ(got.error().message(), "invalid folder selection");
            }
        }
    }
}

TEST_F(FolderPicker, StartsInTheInitialFolder) {
    fs::path start = root_ / "Pröjekte";
    fs::create_directories(start);
    // The initial folder reaches zenity as --filename with a trailing slash, and also as
    // BAULOTSE_INITIAL_FOLDER in its environment.
    ASSERT_TRUE(pick(start.string(), "", 1));
    Record record = waitForRecord("zenity");
    EXPECT_EQ(record.args, (std::vector<std::string>{"--file-selection", "--directory",
                                                     "--title=Ordner auswaehlen",
                                                     "--filename=" + start.string() + "/"}));
    EXPECT_EQ(record.env.at("BAULOTSE_INITIAL_FOLDER"), start.string());
    EXPECT_EQ(record.env.at("ANSWER"), "");

    // A folder that does not exist leaves the dialog at its own starting place.
    fs::remove(records_ / "zenity.facts");
    ASSERT_TRUE(pick((root_ / "fehlt").string(), "", 1));
    record = waitForRecord("zenity");
    EXPECT_EQ(record.args.size(), 3u);
}

// Without any display, zenity is never started; without zenity on PATH, the same user-facing
// message is returned.
TEST_F(FolderPicker, NoDisplayOrNoZenityIsThePickersFailure) {
    {
        ScopedEnv noWayland("WAYLAND_DISPLAY", std::nullopt);
        Result<std::string> got = pick("", "/x\n", 0);
        ASSERT_FALSE(got);
        EXPECT_EQ(got.error().kind(), ErrorKind::user);
        EXPECT_FALSE(recorded("zenity"));
    }
    fs::remove(bin_ / "zenity");
    Result<std::string> got = pick("", "/x\n", 0);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().message(), "Die Ordnerauswahl konnte nicht geöffnet werden.");
}

// Words with quotes, $, backquotes, spaces, globs, backslashes, non-ASCII text and the empty word
// must reach printf unchanged through renderForSh and sh -c.
TEST(PosixShell, RenderedWordsReachTheProgramUnchanged) {
    const std::vector<std::string> words{"it's",   "$HOME", "a b",         "",       "\"q\"",
                                         "x;y&&z", "`id`",  "back\\slash", "ümlaut", "*"};
    std::vector<std::string> command{"printf", "[%s]"};
    command.insert(command.end(), words.begin(), words.end());
    ConsoleChain chain{{ConsoleChain::run(command), ConsoleChain::echo(),
                        ConsoleChain::echo("ALLES IN ORDNUNG: it's \\n done")}};
    std::string output;
    Result<ProcessExit> done = runProcess(
        {.program = "/bin/sh",
         .arguments = {"-c", renderForSh(chain)},
         .folder = "/",
         .environment = {"PATH=/usr/bin:/bin"}},
        [&output](std::string_view chunk) { output += chunk; }, [](std::string_view) {}, {});
    ASSERT_TRUE(done);
    std::string expected;
    for (const std::string& word : words) {
        expected += "[" + word + "]";
    }
    // printf reuses its format for each word without a newline; echo() adds the newline, and the
    // message then prints literally, its backslash-n included.
    EXPECT_EQ(output, expected + "\nALLES IN ORDNUNG: it's \\n done\n");
    EXPECT_EQ(done->code, 0u);
}

TEST_F(PosixDesktop, AppWindowRunsTheBrowserUntilItEnds) {
    // The stand-in browser keeps copies of the profile's preferences and of the start page
    // it was given, with the page's permissions, as the profile is gone once the window has
    // closed.
    standIn("chromium", R"sh(for arg in "$@"; do
  case "$arg" in
    --user-data-dir=*) profile=${arg#--user-data-dir=} ;;
    --app=file://*) start=${arg#--app=file://} ;;
  esac
done
/bin/cp "$profile/Default/Preferences" "$RECORD_DIR/preferences"
/bin/cp "$start" "$RECORD_DIR/start.html"
/usr/bin/stat -c '%a' "$start" "$profile" > "$RECORD_DIR/modes"
exit "${BROWSER_STATUS:-0}"
)sh");
    fs::path userData = root_ / "config" / "WebView2";
    // A token of 64 'e' characters is easy to spot in any argument.
    const std::string token(64, 'e');
    WindowOptions options{.url = "http://127.0.0.1:4711/?token=" + token,
                          .title = "Baulotse",
                          .width = 1080,
                          .height = 780,
                          .minWidth = 648,
                          .minHeight = 468,
                          .userDataDir = userData.string()};
    // No gate is needed, because runAppWindow waits for the browser to end.
    ScopedEnv noGate("GATE", std::nullopt);
    Result<WindowEnd> ended = runAppWindow(options);
    ASSERT_TRUE(ended) << ended.error().message();
    EXPECT_FALSE(ended->failed);
    Record record = waitForRecord("chromium");
    ASSERT_GE(record.args.size(), 6u);
    // The command line, which every local user can read, holds no token: the address
    // reaches the browser through a start page in the private profile.
    for (const std::string& arg : record.args) {
        EXPECT_EQ(arg.find(token), std::string::npos) << arg;
    }
    // rfind with position 0 checks for a prefix: the profile must be a "run-" folder inside
    // userDataDir.
    ASSERT_EQ(record.args[1].rfind("--user-data-dir=" + userData.string() + "/run-", 0), 0u);
    const std::string profile = record.args[1].substr(std::string("--user-data-dir=").size());
    EXPECT_EQ(record.args[0], "--app=file://" + profile + "/start.html");
    EXPECT_EQ(record.args[2], "--window-size=1080,780");
    EXPECT_EQ(record.args[3], "--window-position=420,150");
    EXPECT_EQ(std::vector<std::string>(record.args.begin() + 4, record.args.begin() + 6),
              (std::vector<std::string>{"--no-first-run", "--no-default-browser-check"}));
    // Two more arguments appear only when this process runs as root (eight instead of six).
    EXPECT_EQ(record.args.size() == 8, ::geteuid() == 0);
    EXPECT_EQ(readFile(records_ / "preferences"),
              R"({"devtools":{"availability":2},"translate":{"enabled":false}})");
    EXPECT_NE(readFile(records_ / "start.html").find("url=" + options.url + "\""),
              std::string::npos);
    // The start page is mode 600 and the profile folder 700, so only their owner can read them.
    EXPECT_EQ(readFile(records_ / "modes"), "600\n700\n");
    // The per-run profile and its lock are gone; the data folder stays.
    EXPECT_TRUE(fs::is_directory(userData));
    EXPECT_TRUE(fs::is_empty(userData));

    // A browser that exits with a nonzero status yields a successful result whose WindowEnd
    // reports the failure and the status; the profile is still removed.
    ScopedEnv failing("BROWSER_STATUS", "3");
    Result<WindowEnd> failed = runAppWindow(options);
    ASSERT_TRUE(failed) << failed.error().message();
    EXPECT_TRUE(failed->failed);
    EXPECT_EQ(failed->description, "browser ended with exit status 3");
    EXPECT_TRUE(fs::is_empty(userData));

    fs::remove(bin_ / "chromium");
    // With no browser on PATH, runAppWindow itself returns an error.
    EXPECT_FALSE(runAppWindow(options));
}

TEST_F(PosixDesktop, StartTextsNameWhatLinuxLacks) {
    AppWindowTexts texts = appWindowTexts();
    EXPECT_EQ(texts.missing.find("Windows"), std::string::npos);
    EXPECT_TRUE(texts.missing.starts_with("Für das App-Fenster fehlt ein Browser der "
                                          "Chromium-Familie"))
        << texts.missing;
    EXPECT_TRUE(texts.missing.ends_with("\n\nDer Baulotse öffnet sich deshalb im Browser. Das "
                                        "Browserfenster bitte geöffnet lassen, solange du den "
                                        "Baulotsen nutzt."));
    EXPECT_EQ(texts.failed, "das App-Fenster (Chromium) konnte nicht erstellt werden");
    // Once a Chromium-family browser is on PATH, the missing text names the lack of a display
    // instead.
    standIn("chromium-browser");
    EXPECT_TRUE(appWindowTexts().missing.starts_with(
        "Für das App-Fenster fehlt eine grafische Oberfläche (kein Display)."));
}

// webView2Installed here requires both a listening display and a Chromium-family browser such as
// google-chrome; removing either makes it false.
TEST_F(PosixDesktop, AppWindowNeedsDisplayAndBrowser) {
    FakeDisplay server = FakeDisplay::unixSocket(root_ / "wayland-0");
    ScopedEnv wayland("WAYLAND_DISPLAY", (root_ / "wayland-0").string());
    ScopedEnv noX("DISPLAY", std::nullopt);
    EXPECT_FALSE(webView2Installed());
    standIn("google-chrome");
    EXPECT_TRUE(webView2Installed());
    ScopedEnv noWayland("WAYLAND_DISPLAY", std::nullopt);
    EXPECT_FALSE(webView2Installed());
}

} // namespace
} // namespace baulotse::posix
