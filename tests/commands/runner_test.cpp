// The runner against real child processes: this test program runs itself as the child
// ("--runner-child MODE ..."), so the same tests work natively and under Wine.

#include "base/text.h"
#include "commands/runner.h"
#include "platform/os.h"
#include "support/recording_platform.h"
#include "support/self_process.h"
#include "support/temp_dir.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iostream>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace baulotse {
namespace {

namespace fs = std::filesystem;

/// A deterministic byte pattern, so that a test can tell which bytes it got.
std::string pattern(std::size_t size, std::string_view alphabet = "abcdefghijklmnopqrstuvwxyz") {
    // Byte i is `alphabet[i % alphabet.size()]`. With the digit alphabet, byte 4999 is '9', so any
    // slice can be compared against a freshly built pattern.
    std::string out(size, '\0');
    for (std::size_t i = 0; i < size; ++i) {
        out[i] = alphabet[i % alphabet.size()];
    }
    return out;
}

/// A new folder below the temporary folder, named `prefix` and a random number.
fs::path uniqueFolder(const std::string& prefix) {
    // The random number keeps the folders of concurrent test processes apart. `create_directories`
    // also succeeds if the folder already exists.
    fs::path folder =
        fs::temp_directory_path() / toPath(prefix + std::to_string(std::random_device{}()));
    fs::create_directories(folder);
    return folder;
}

// Every item, including the last, is followed by a NUL, so empty items survive: {"a", ""} becomes
// "a\0\0".
std::string joinNul(const std::vector<std::string>& items) {
    std::string out;
    for (const std::string& item : items) {
        out += item;
        out += '\0';
    }
    return out;
}

// Inverse of `joinNul`: "a\0\0" yields "a" then "", and the final NUL ends the loop without adding
// another empty item. Text without a trailing NUL keeps its last piece.
std::vector<std::string> splitNul(std::string_view text) {
    std::vector<std::string> out;
    while (!text.empty()) {
        std::size_t end = text.find('\0');
        out.emplace_back(text.substr(0, end));
        if (end == std::string_view::npos) {
            break;
        }
        text.remove_prefix(end + 1);
    }
    return out;
}

// ---- the child ---------------------------------------------------------------------------

int childMain(const std::vector<std::string>& args) {
    using testing::Stream;
    using testing::writeStream;
    // args[0] is the program, args[1] the child marker, args[2] the mode, and later entries are
    // the mode's parameters; `childHook` only calls this with at least three.
    const std::string& mode = args[2];
    // Reads parameter i as an integer; `at` throws when the parameter is missing.
    auto number = [&](std::size_t i) {
        return std::stoll(args.at(i));
    };
    if (mode == "flood") { // flood BYTES: standard output, then exit 0
        std::string all = pattern(static_cast<std::size_t>(number(3)));
        // Writes in 64 KiB slices, so the runner must gather the output across many writes.
        for (std::size_t at = 0; at < all.size(); at += 65536) {
            writeStream(Stream::out, std::string_view(all).substr(at, 65536));
        }
        return 0;
    }
    if (mode == "stderr") { // stderr BYTES CODE
        // Writes digits to standard error, then exits with the given code.
        writeStream(Stream::err, pattern(static_cast<std::size_t>(number(3)), "0123456789"));
        return static_cast<int>(number(4));
    }
    if (mode == "stdout") { // stdout TEXT CODE
        writeStream(Stream::out, args.at(3));
        return static_cast<int>(number(4));
    }
    if (mode == "exit") { // exit CODE
        return static_cast<int>(number(3));
    }
    // Prints every `name=value` pair joined with NULs, so values containing line feeds or '='
    // arrive intact.
    if (mode == "env") {
        std::vector<std::string> entries;
        for (const auto& [name, value] : os::environment()) {
            entries.push_back(name + "=" + value);
        }
        writeStream(Stream::out, joinNul(entries));
        return 0;
    }
    if (mode == "argv") {
        writeStream(Stream::out, joinNul(std::vector<std::string>(args.begin() + 3, args.end())));
        return 0;
    }
    if (mode == "cwd") {
        writeStream(Stream::out, fromPath(fs::current_path()));
        return 0;
    }
    // Counts bytes until end of input. A result of "0" shows that the runner gives the child an
    // empty, closed standard input.
    if (mode == "stdin") { // reports how many bytes standard input held
        std::size_t count = 0;
        char c;
        while (std::cin.get(c)) {
            ++count;
        }
        writeStream(Stream::out, std::to_string(count));
        return 0;
    }
    if (mode == "sleep") { // sleep MILLISECONDS
        testing::sleepMilliseconds(static_cast<int>(number(3)));
        return 0;
    }
    // An unknown mode exits with 99, which the runner reports as a failure.
    return 99;
}

/// Runs before main: a process started as a child does its work and ends here.
[[maybe_unused]] const int childHook = [] {
    // Initialising this namespace-scope constant runs before the test framework's main. A child
    // process therefore does its mode's work and exits without running any tests.
    std::vector<std::string> args = testing::selfArguments();
    if (args.size() >= 3 && args[1] == "--runner-child") {
        testing::exitNow(childMain(args));
    }
    return 0;
}();

// ---- the tests ---------------------------------------------------------------------------

class RunnerTest : public ::testing::Test {
protected:
    RunnerTest() {
        std::string self = testing::selfPath();
        // All three tool keys point at this test program, so `run` starts it; the marker added by
        // `child` selects child mode.
        platform.tools = {{"git", self}, {"node", self}, {"gh", self}};
        platform.path = os::getEnv("PATH").value_or("");
        app.platform = &platform;
    }

    // Prepends the child marker so the started copy runs `childMain` rather than the tests.
    static std::vector<std::string> child(std::vector<std::string> args) {
        args.insert(args.begin(), "--runner-child");
        return args;
    }

    // Runs with an empty folder argument; the default tool `git` picks the error label.
    RunResult runChild(std::vector<std::string> args, std::string_view tool = "git",
                       const Context& ctx = Context::background()) {
        return run(app, ctx, "", tool, child(std::move(args)));
    }

    testing::RecordingPlatform platform;
    App app;
};

TEST_F(RunnerTest, LargeOutputKeepsExactlyTheFirstFourMebibytes) {
    // Writes 10 MiB; the runner must keep exactly the first 4194304 bytes, which is checked
    // against the pattern in full.
    RunResult result = runChild({"flood", std::to_string(10 * 1024 * 1024)});
    ASSERT_TRUE(result.ok()) << result.error->message();
    ASSERT_EQ(result.output.size(), 4194304u);
    EXPECT_TRUE(result.output == pattern(4194304)) << "the kept bytes are not the first ones";
}

TEST_F(RunnerTest, FailureShowsTheTailOfTheOutput) {
    // Writes 5000 digits to standard error and exits with 3.
    RunResult result = runChild({"stderr", "5000", "3"});
    ASSERT_TRUE(result.error);
    ASSERT_TRUE(result.error->isCommand());
    std::string written = pattern(5000, "0123456789");
    // The message shows only the last 1200 bytes after an ellipsis: 5000 - 1200 = 3800, so it
    // starts at digit position 3800.
    EXPECT_EQ(result.error->message(), "Git meldet: …" + written.substr(5000 - 1200));
    const CommandFailure* failure = result.error->commandFailure();
    ASSERT_NE(failure, nullptr);
    EXPECT_EQ(failure->label, "Git");
    EXPECT_EQ(failure->cause, "exit status 3");
    // The failure record keeps all 5000 bytes, followed by a line feed, together with the label
    // and the exit cause.
    EXPECT_EQ(failure->output, written + "\n");
}

TEST_F(RunnerTest, SilentFailureNamesTheExitStatus) {
    // Exit 128 with no output gives the "failed" form naming the exit status.
    RunResult result = runChild({"exit", "128"});
    ASSERT_TRUE(result.error);
    EXPECT_TRUE(result.error->isCommand());
    EXPECT_EQ(result.error->message(), "Git ist fehlgeschlagen (exit status 128)");

    // The label follows the tool key: `gh` reports under its own name, not as Git.
    result = runChild({"exit", "7"}, "gh");
    ASSERT_TRUE(result.error);
    EXPECT_EQ(result.error->message(), "GitHub CLI ist fehlgeschlagen (exit status 7)");
}

TEST_F(RunnerTest, FailureWithOutputOnlyOnStandardOutputShowsIt) {
    // Output written only to standard output is still quoted, with its trailing line feed trimmed.
    RunResult result = runChild({"stdout", "nur auf stdout\n", "1"}, "node");
    ASSERT_TRUE(result.error);
    EXPECT_EQ(result.error->message(), "Node.js meldet: nur auf stdout");
    // The output stays available to the caller of a failed run.
    EXPECT_EQ(result.output, "nur auf stdout\n");
}

TEST_F(RunnerTest, GitTrimsTheOutputAndRunKeepsItUntouched) {
    std::vector<std::string> args = child({"stdout", "  git version 2.99.0\n", "0"});
    // `run` keeps the output byte for byte, while `git` trims the leading spaces and the final
    // line feed. `result()` returns the trimmed text.
    RunResult raw = run(app, Context::background(), "", "git", args);
    ASSERT_TRUE(raw.ok());
    EXPECT_EQ(raw.output, "  git version 2.99.0\n");
    RunResult trimmed = git(app, Context::background(), "", args);
    ASSERT_TRUE(trimmed.ok());
    EXPECT_EQ(trimmed.output, "git version 2.99.0");
    EXPECT_EQ(*trimmed.result(), "git version 2.99.0");
}

TEST_F(RunnerTest, MissingToolIsAUserErrorAndStartsNothing) {
    // Without a path for `gh`, the run fails as a user error. `prepared()` stays 0 because no
    // process was set up.
    platform.tools.erase("gh");
    RunResult result = runChild({"exit", "0"}, "gh");
    ASSERT_TRUE(result.error);
    EXPECT_TRUE(result.error->isUser());
    EXPECT_EQ(result.error->message(),
              "GitHub CLI ist nicht installiert. Bitte zuerst in Schritt 1 einrichten.");
    EXPECT_EQ(platform.prepared(), 0);
    EXPECT_FALSE(result.result().has_value());
}

TEST_F(RunnerTest, ProgramThatCannotStartIsACommandErrorAboutTheFile) {
    fs::path folder = uniqueFolder("baulotse-runner-");
    fs::path bogus = folder / "not-a-program.exe";
    // A text file named like a program cannot be started. The error must be a command error whose
    // message begins with the label and the file's path.
    std::ofstream(bogus) << "this is text, not a program\n";
    platform.tools["git"] = fromPath(bogus);
    RunResult result = runChild({"exit", "0"});
    // The folder is removed before the assertions, so it goes even when one of them fails.
    fs::remove_all(folder);
    ASSERT_TRUE(result.error);
    EXPECT_TRUE(result.error->isCommand());
    EXPECT_TRUE(result.error->message().starts_with("Git ist fehlgeschlagen (" + fromPath(bogus)))
        << result.error->message();
}

TEST_F(RunnerTest, ChildRunsInTheGivenFolderWithEmptyStandardInput) {
    // The folder name holds a non-ASCII letter, so the path must survive the conversions to and
    // from the runner's string form.
    fs::path folder = uniqueFolder("baulotse-runner-folder-ä-");
    RunResult where = run(app, Context::background(), fromPath(folder), "git", child({"cwd"}));
    fs::remove_all(folder);
    ASSERT_TRUE(where.ok());
    // The name is enough: the temporary folder itself may be reached through a link.
    EXPECT_EQ(toPath(where.output).filename(), folder.filename()) << where.output;

    // The child counts its standard input bytes.
    RunResult input = runChild({"stdin"});
    ASSERT_TRUE(input.ok());
    EXPECT_EQ(input.output, "0");
    // Both starts in this test were prepared through the platform.
    EXPECT_EQ(platform.prepared(), 2);
}

TEST_F(RunnerTest, ArgumentsArriveUnchanged) {
    // Awkward for the Windows command line; passed straight through on POSIX.
    std::vector<std::string> awkward{"",
                                     " ",
                                     "two words",
                                     "tab\tinside",
                                     "\"",
                                     "say \"hi\"",
                                     "a\\\"b",
                                     "a\\\\\"b c",
                                     "trailing\\",
                                     "trailing space\\ ",
                                     "in quotes with backslash\\",
                                     "C:\\Program Files\\Git\\",
                                     "\\\\server\\share",
                                     "--message=Änderung „neu“ 漢字",
                                     "%PATH%",
                                     "a&b|c<d>e^f",
                                     "line\nbreak"};
    // Mode `argv` echoes every later argument NUL-joined. The round trip must match exactly,
    // including the empty first argument and the line break.
    std::vector<std::string> args{"argv"};
    args.insert(args.end(), awkward.begin(), awkward.end());
    RunResult result = runChild(args);
    ASSERT_TRUE(result.ok()) << result.error->message();
    EXPECT_EQ(splitNul(result.output), awkward);
}

/// Sets environment variables for one test and restores them afterwards.
class EnvironmentOverride {
public:
    // Saves the previous value, or nullopt when the variable was unset, before changing it.
    void set(const std::string& name, std::optional<std::string> value) {
        saved_.emplace_back(name, os::getEnv(name));
        testing::setEnvironment(name, value);
    }
    // Restores in reverse order, so a name set twice ends with the value saved before the first
    // change.
    ~EnvironmentOverride() {
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
            testing::setEnvironment(it->first, it->second);
        }
    }

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

std::vector<std::string> entriesNamed(const std::vector<std::string>& entries,
                                      std::string_view lowerName) {
    std::vector<std::string> found;
    for (const std::string& entry : entries) {
        // Searching for '=' from position 1 keeps names that begin with '=', such as "=C:", whole.
        // Names are compared lowercased, so "Path" and "PATH" both match.
        std::size_t eq = entry.find('=', 1);
        if (asciiLower(entry.substr(0, eq)) == lowerName) {
            found.push_back(entry);
        }
    }
    return found;
}

TEST_F(RunnerTest, StrictChildSeesNeitherInheritedGitSettingsNorOtherSearchPaths) {
    // Declared first, so its destructor restores the variables after everything else in the test
    // is done.
    EnvironmentOverride env;
    env.set("GIT_DIR", "/somewhere/else/.git");
    // Mixed-case spelling: the strict form must drop Git variables whatever their case.
    env.set("Git_Work_Tree", "/somewhere/else");
    env.set("GH_PROMPT_DISABLED", "0");
    // An inherited empty value must still be replaced with 1.
    env.set("NO_COLOR", "");
    // On Windows this is the one PATH variable under another spelling; on POSIX a second one.
    env.set("path", "/inherited/bin");
    env.set("BAULOTSE_TEST_KEPT", "kept=as is");
    // The child's search path must be this value, replacing every inherited spelling.
    platform.path = "/first/bin:/second/bin";

    RunResult result = runChild({"env"});
    ASSERT_TRUE(result.ok()) << result.error->message();
    std::vector<std::string> seen = splitNul(result.output);

    // Only the program's own Git entries: no prompt, and the seal against the repository.
    for (const std::string& entry : seen) {
        // Apart from the `GIT_CONFIG_` settings, the only Git variable left is the prompt switch,
        // so the inherited `GIT_DIR` and `Git_Work_Tree` are gone.
        if (asciiLower(entry).starts_with("git_") && !entry.starts_with("GIT_CONFIG_")) {
            EXPECT_EQ(entry, "GIT_TERMINAL_PROMPT=0");
        }
    }
    EXPECT_EQ(entriesNamed(seen, "git_dir"), std::vector<std::string>{});
    EXPECT_EQ(entriesNamed(seen, "git_work_tree"), std::vector<std::string>{});
    // Exactly one search path entry remains, spelled PATH and holding the platform's path.
    EXPECT_EQ(entriesNamed(seen, "path"), std::vector<std::string>{"PATH=" + platform.path});
    EXPECT_EQ(entriesNamed(seen, "gh_prompt_disabled"),
              std::vector<std::string>{"GH_PROMPT_DISABLED=1"});
    EXPECT_EQ(entriesNamed(seen, "no_color"), std::vector<std::string>{"NO_COLOR=1"});
    EXPECT_EQ(entriesNamed(seen, "baulotse_test_kept"),
              std::vector<std::string>{"BAULOTSE_TEST_KEPT=kept=as is"});
    for (const char* fixed : {"GIT_TERMINAL_PROMPT=0", "GCM_INTERACTIVE=never",
                              "GH_NO_UPDATE_NOTIFIER=1", "GH_SPINNER_DISABLED=1"}) {
        // A count of exactly 1 shows that none of the fixed entries is duplicated.
        EXPECT_EQ(std::count(seen.begin(), seen.end(), fixed), 1) << fixed;
    }

    // The console windows' lenient form keeps the inherited Git and prompt settings.
    std::vector<std::string> lenient = commandEnv(app, EnvMode::lenient);
    EXPECT_EQ(entriesNamed(lenient, "git_dir"),
              std::vector<std::string>{"GIT_DIR=/somewhere/else/.git"});
    EXPECT_EQ(entriesNamed(lenient, "gh_prompt_disabled"),
              std::vector<std::string>{"GH_PROMPT_DISABLED=0"});
    EXPECT_EQ(entriesNamed(lenient, "path"), std::vector<std::string>{"PATH=" + platform.path});
    EXPECT_EQ(lenient.back(), "PATH=" + platform.path);
}

TEST(CommandEnv, StrictFormEndsWithTheFixedEntriesInOrder) {
    testing::RecordingPlatform platform;
    platform.path = "/only/bin";
    App app;
    app.platform = &platform;
    std::vector<std::string> strict = commandEnv(app, EnvMode::strict);
    // The strict form must end with these seven entries in exactly this order, PATH first.
    ASSERT_GE(strict.size(), 7u);
    EXPECT_EQ(std::vector<std::string>(strict.end() - 7, strict.end()),
              (std::vector<std::string>{"PATH=/only/bin", "GIT_TERMINAL_PROMPT=0",
                                        "GCM_INTERACTIVE=never", "GH_PROMPT_DISABLED=1",
                                        "GH_NO_UPDATE_NOTIFIER=1", "GH_SPINNER_DISABLED=1",
                                        "NO_COLOR=1"}));
}

TEST(DedupEnvironment, LastEntryOfANameWinsAtItsOwnPlace) {
    // Names are compared ignoring case, and the last entry of a name stays where it stands. "A=1"
    // yields to "a=4", "b=2" to "B=3", "Path=x" to "PATH=y", and the first "=C:" entry to the
    // later one. "EMPTY=" is kept, since an empty value is still an entry.
    EXPECT_EQ(
        dedupEnvironment({"A=1", "b=2", "Path=x", "B=3", "=C:=C:\\work", "=D:=D:\\", "a=4",
                          "PATH=y", "EMPTY=", "=C:=C:\\other"}),
        (std::vector<std::string>{"B=3", "=D:=D:\\", "a=4", "PATH=y", "EMPTY=", "=C:=C:\\other"}));
}

TEST_F(RunnerTest, EndedActionEndsTheChildAtOnce) {
    // The other thread cancels after 100 ms, while the child would sleep for 30 s.
    Context action = Context::background().withCancel();
    std::thread canceller([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        action.cancel();
    });
    auto started = std::chrono::steady_clock::now();
    RunResult result = runChild({"sleep", "30000"}, "git", action);
    auto took = std::chrono::steady_clock::now() - started;
    canceller.join();
    ASSERT_TRUE(result.error);
    // A cancelled run is reported like a child that exited with status 1.
    EXPECT_EQ(result.error->message(), "Git ist fehlgeschlagen (exit status 1)");
    // A behaviour check, not a benchmark: far below the child's 30 seconds.
    EXPECT_LT(took, std::chrono::seconds(15));
}

TEST_F(RunnerTest, RunsAtTheSameTimeShareNothing) {
    // Four runs in parallel, each with its own text and exit code i. Only run 0 exits with 0, so
    // only it is ok, and no output may leak into another run.
    std::array<RunResult, 4> results;
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < results.size(); ++i) {
        threads.emplace_back([&, i] {
            results[i] = runChild({"stdout", "run " + std::to_string(i), std::to_string(i)});
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (std::size_t i = 0; i < results.size(); ++i) {
        EXPECT_EQ(results[i].output, "run " + std::to_string(i));
        // Output is kept even when the run failed.
        EXPECT_EQ(results[i].ok(), i == 0);
    }
}

TEST(ExitText, DecimalBelow65536AndHexAbove) {
    struct Case {
        std::uint32_t code;
        std::string_view text;
    };
    // Codes below 65536 are written in decimal with "exit status"; larger ones as lowercase hex
    // without padding. So 65535 stays decimal, while 65536 becomes 0x10000.
    constexpr std::array cases{
        Case{1, "exit status 1"}, Case{128, "exit status 128"},    Case{65535, "exit status 65535"},
        Case{65536, "0x10000"},   Case{0xc0000005u, "0xc0000005"}, Case{0xffffffffu, "0xffffffff"},
    };
    for (const auto& [code, text] : cases) {
        EXPECT_EQ(exitText(code), text);
    }
}

TEST(CommandErrorText, TrimsAndCutsByBytes) {
    std::string exact(1200, 'x');
    // Surrounding whitespace is trimmed first, and exactly 1200 bytes fit without an ellipsis. One
    // more byte in front ("y") is cut off, leaving the last 1200 after the ellipsis.
    EXPECT_EQ(commandErrorText("Git", "exit status 1", "\n  " + exact + " \r\n"),
              "Git meldet: " + exact);
    EXPECT_EQ(commandErrorText("Git", "exit status 1", "y" + exact), "Git meldet: …" + exact);
    // Output of only whitespace counts as no output, so the message falls back to naming the exit
    // status.
    EXPECT_EQ(commandErrorText("Git", "exit status 128", "\n"),
              "Git ist fehlgeschlagen (exit status 128)");
    // The cut counts bytes: 600 two-byte letters plus one more byte in front.
    std::string umlauts;
    for (int i = 0; i < 601; ++i) {
        umlauts += "ä";
    }
    std::string message = commandErrorText("GitHub CLI", "", umlauts);
    // 601 letters of 2 bytes each are 1202 bytes. Keeping the last 1200 drops exactly the first
    // letter, hence `substr(2)`. An empty cause does not matter when there is output to quote.
    EXPECT_EQ(message, "GitHub CLI meldet: …" + umlauts.substr(2));
}

TEST(LimitedBuffer, KeepsWhatFitsAndReportsEverythingWritten) {
    // Capacity 10 bytes. `write` returns how many bytes it was given, not how many it kept: the
    // second call reports 10 though only 4 fit.
    limitedBuffer buffer(10);
    EXPECT_EQ(buffer.write("abcdef"), 6u);
    EXPECT_EQ(buffer.write("ghijklmnop"), 10u);
    EXPECT_EQ(buffer.str(), "abcdefghij");
    // A full buffer drops all of "more" yet still reports 4.
    EXPECT_EQ(buffer.write("more"), 4u);
    EXPECT_EQ(buffer.size(), 10u);
    // Bytes read leave room again: the limit counts what is held.
    EXPECT_EQ(buffer.read(4), "abcd");
    // Reading 4 bytes freed 4 places, so "KLMN" is kept and "OP" dropped.
    buffer.write("KLMNOP");
    EXPECT_EQ(buffer.str(), "efghijKLMN");
    buffer.reset();
    EXPECT_EQ(buffer.size(), 0u);
}

TEST(CommandEnv, StrictFormSealsGitAgainstTheRepositorysOwnSettings) {
    testing::RecordingPlatform platform;
    App app;
    app.platform = &platform;
    // The hooks folder is created below the configuration folder, so a temporary one keeps the
    // test from touching real files.
    test::TempDir config;
    app.configDir = config.path();
    std::vector<std::string> strict = commandEnv(app, EnvMode::strict);
    // `GIT_CONFIG_COUNT=7` must be followed by seven key/value pairs, which are 14 entries.
    auto at = std::find(strict.begin(), strict.end(), "GIT_CONFIG_COUNT=7");
    ASSERT_NE(at, strict.end());
    std::vector<std::string> settings(at + 1, at + 15);
    EXPECT_EQ(settings, (std::vector<std::string>{
                            "GIT_CONFIG_KEY_0=core.hooksPath",
                            "GIT_CONFIG_VALUE_0=" + gitHooksFolder(app),
                            "GIT_CONFIG_KEY_1=core.fsmonitor",
                            "GIT_CONFIG_VALUE_1=false",
                            "GIT_CONFIG_KEY_2=commit.gpgSign",
                            "GIT_CONFIG_VALUE_2=false",
                            "GIT_CONFIG_KEY_3=tag.gpgSign",
                            "GIT_CONFIG_VALUE_3=false",
                            "GIT_CONFIG_KEY_4=push.gpgSign",
                            "GIT_CONFIG_VALUE_4=false",
                            "GIT_CONFIG_KEY_5=log.showSignature",
                            "GIT_CONFIG_VALUE_5=false",
                            "GIT_CONFIG_KEY_6=protocol.ext.allow",
                            "GIT_CONFIG_VALUE_6=never",
                        }));
    // The hooks folder is `configDir/git-hooks`, created by `commandEnv` and holding no hooks.
    EXPECT_EQ(toPath(gitHooksFolder(app)), config / "git-hooks");
    EXPECT_TRUE(std::filesystem::is_directory(config / "git-hooks")); // made, and left empty
    EXPECT_TRUE(std::filesystem::is_empty(config / "git-hooks"));
    // The console windows' form is the user's own Git, unsealed.
    std::vector<std::string> lenient = commandEnv(app, EnvMode::lenient);
    // The lenient form sets no `GIT_CONFIG_` overrides at all.
    EXPECT_EQ(std::find(lenient.begin(), lenient.end(), "GIT_CONFIG_COUNT=7"), lenient.end());
}

} // namespace
} // namespace baulotse
