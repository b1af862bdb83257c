// The Windows desktop layer under Wine, in the test's own registry and environment: each
// test writes the machine and user Path values and the environment variables it needs,
// and restores them afterwards. Programs that the layer starts (the folder picker's
// PowerShell, the editor, the command in a console window) are copies of this test
// program, which acts as a recording stand-in when BAULOTSE_TEST_HELPER asks it to.

#include "base/text.h"
#include "internal/release/release.h"
#include "platform/command_line.h"
#include "platform/platform_windows.h"
#include "platform/process_windows.h"
#include "platform/win32.h"
#include "platform/win_paths.h"
#include "platform/window_host.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <shellapi.h>
#include <sstream>
#include <thread>

namespace baulotse::win {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using win32::narrow;

// Tells an unset variable from one that is set but empty. A zero return with
// ERROR_ENVVAR_NOT_FOUND means unset. Any other zero return means an empty value.
std::optional<std::wstring> readVariable(const wchar_t* name) {
    DWORD size = GetEnvironmentVariableW(name, nullptr, 0);
    if (size == 0) {
        if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) {
            return std::nullopt;
        }
        return std::wstring();
    }
    std::wstring value(size, L'\0');
    // The first call's size counts the terminating NUL and the second call's return does not, so
    // the resize trims it: for "abc" the size is 4 and the final length is 3.
    value.resize(GetEnvironmentVariableW(name, value.data(), size));
    return value;
}

std::string utf8Variable(const wchar_t* name) {
    return narrow(readVariable(name).value_or(L""));
}

// ---- the stand-in ----------------------------------------------------------------------
// Records its folder, its arguments (after the program) and some variables into the file
// BAULOTSE_TEST_RECORD, waits for the file BAULOTSE_TEST_GATE when one is named (a caller
// that waited for this program would make it time out), writes BAULOTSE_TEST_ANSWER to
// standard output and exits with BAULOTSE_TEST_EXIT.
int recordingStandIn() {
    // Builds one "key=value" line per fact; waitForRecord splits each line at its first '=' and
    // keeps repeated keys such as arg.
    std::string record;
    wchar_t folder[MAX_PATH * 4];
    // The return value is the length without the NUL, so the view holds just the folder's
    // characters.
    DWORD length = GetCurrentDirectoryW(MAX_PATH * 4, folder);
    record += "cwd=" + narrow(std::wstring_view(folder, length)) + "\n";
    int argc = 0;
    // Element 0 is the program itself, so the loop records only the arguments after it; the raw
    // command line is recorded as well, so a test can compare the exact quoting the layer
    // produced.
    LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    for (int i = 1; i < argc; ++i) {
        record += "arg=" + narrow(argv[i]) + "\n";
    }
    LocalFree(argv);
    record += "commandline=" + narrow(GetCommandLineW()) + "\n";
    // Windows variable names are case-insensitive, so this reads the single entry the environment
    // kept for MARK or mark.
    record += "mark=" + utf8Variable(L"MARK") + "\n";
    record += "path=" + utf8Variable(L"PATH") + "\n";
    // Recorded only when set, so an absent nocwd key means the child received no such variable.
    if (std::optional<std::wstring> noCurrent =
            readVariable(L"NoDefaultCurrentDirectoryInExePath")) {
        record += "nocwd=" + narrow(*noCurrent) + "\n";
    }
    if (std::optional<std::wstring> initial = readVariable(L"BAULOTSE_INITIAL_FOLDER")) {
        record += "initial=" + narrow(*initial) + "\n";
    }
    if (std::optional<std::wstring> gate = readVariable(L"BAULOTSE_TEST_GATE")) {
        bool seen = false;
        // Polls 400 times at 50 ms, about 20 seconds, and records a timeout instead of failing, so
        // a late gate shows up in the record rather than as a hang.
        for (int i = 0; i < 400 && !seen; ++i) {
            seen = GetFileAttributesW(gate->c_str()) != INVALID_FILE_ATTRIBUTES;
            if (!seen) {
                Sleep(50);
            }
        }
        record += seen ? "gate=seen\n" : "gate=timeout\n";
    }
    // Without BAULOTSE_TEST_RECORD the record lands in record.txt in the current folder.
    std::wstring target = readVariable(L"BAULOTSE_TEST_RECORD").value_or(L"record.txt");
    std::wstring partial = target + L".part";
    // Writes the whole record under a ".part" name and only then renames it, so waitForRecord,
    // which reads as soon as the target exists, never sees half a record;
    // MOVEFILE_REPLACE_EXISTING lets a later run overwrite an earlier run's record.
    HANDLE file =
        CreateFileW(partial.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD written = 0;
    WriteFile(file, record.data(), static_cast<DWORD>(record.size()), &written, nullptr);
    CloseHandle(file);
    MoveFileExW(partial.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING);

    // The answer goes out unchanged, with no line end added, so each case controls every byte the
    // caller reads, including any CR LF.
    std::string answer = utf8Variable(L"BAULOTSE_TEST_ANSWER");
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), answer.data(), static_cast<DWORD>(answer.size()),
              &written, nullptr);
    // An unset or non-numeric BAULOTSE_TEST_EXIT gives atoi's 0.
    return std::atoi(utf8Variable(L"BAULOTSE_TEST_EXIT").c_str());
}

// Runs before the tests: a copy started as a stand-in records and ends here.
const bool standInDone = [] {
    if (readVariable(L"BAULOTSE_TEST_HELPER").value_or(L"") == L"record") {
        ExitProcess(static_cast<UINT>(recordingStandIn()));
    }
    return false;
}();

// ---- fixture ---------------------------------------------------------------------------

const wchar_t* const machineKey =
    L"SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment";
// Relative to HKEY_CURRENT_USER, as machineKey is to HKEY_LOCAL_MACHINE; both hold the Path value
// the tests overwrite.
const wchar_t* const userKey = L"Environment";

/// A registry value as it was, to put back.
struct SavedValue {
    HKEY root = nullptr;
    std::wstring key;
    // False means no Path value existed, so restoring deletes the value instead of writing one.
    bool existed = false;
    // Kept so a REG_EXPAND_SZ value comes back as REG_EXPAND_SZ and not as plain text.
    DWORD type = REG_NONE;
    // The raw bytes as read, written back unchanged.
    std::vector<BYTE> data;
};

// Asks first for the size with a null buffer, then reads into a buffer of that size; RRF_NOEXPAND
// keeps %NAME% references unexpanded, so the text restored is the text that was stored.
SavedValue saveValue(HKEY root, const wchar_t* key) {
    SavedValue saved;
    saved.root = root;
    saved.key = key;
    DWORD size = 0;
    if (RegGetValueW(root, key, L"Path", RRF_RT_ANY | RRF_NOEXPAND, &saved.type, nullptr, &size) ==
        ERROR_SUCCESS) {
        saved.data.resize(size);
        saved.existed = RegGetValueW(root, key, L"Path", RRF_RT_ANY | RRF_NOEXPAND, &saved.type,
                                     saved.data.data(), &size) == ERROR_SUCCESS;
        // Trims to the size the second call reports, which can be smaller than the first call's
        // figure.
        saved.data.resize(size);
    }
    return saved;
}

// Puts the value back under its saved type and bytes, or deletes it if it did not exist before
// SetUp.
void restoreValue(const SavedValue& saved) {
    if (saved.existed) {
        RegSetKeyValueW(saved.root, saved.key.c_str(), L"Path", saved.type, saved.data.data(),
                        static_cast<DWORD>(saved.data.size()));
    } else {
        RegDeleteKeyValueW(saved.root, saved.key.c_str(), L"Path");
    }
}

// The byte count includes the terminating NUL, so "" is written as 2 bytes. ASSERT_EQ here returns
// only from this helper, so the calling test goes on after a failure.
void writePath(HKEY root, const wchar_t* key, DWORD type, const std::string& value) {
    std::u16string wide = utf8ToUtf16(value);
    ASSERT_EQ(RegSetKeyValueW(root, key, L"Path", type, wide.c_str(),
                              static_cast<DWORD>((wide.size() + 1) * sizeof(char16_t))),
              ERROR_SUCCESS);
}

// nullopt removes the variable, which readVariable then reports as nullopt rather than as an empty
// value.
void setVariable(const wchar_t* name, const std::optional<std::string>& value) {
    if (value) {
        std::u16string wide = utf8ToUtf16(*value);
        SetEnvironmentVariableW(name, reinterpret_cast<const wchar_t*>(wide.c_str()));
    } else {
        SetEnvironmentVariableW(name, nullptr);
    }
}

class WindowsDesktop : public ::testing::Test {
protected:
    // Every process variable the fixture's tests set. SetUp saves each one and TearDown restores
    // it, so one test's values never reach the next.
    static constexpr const wchar_t* variables[] = {L"PATH",
                                                   L"ProgramFiles",
                                                   L"ProgramFiles(x86)",
                                                   L"LOCALAPPDATA",
                                                   L"SystemRoot",
                                                   L"BAULOTSE_TEST_HELPER",
                                                   L"BAULOTSE_TEST_RECORD",
                                                   L"BAULOTSE_TEST_GATE",
                                                   L"BAULOTSE_TEST_ANSWER",
                                                   L"BAULOTSE_TEST_EXIT",
                                                   L"BAULOTSE_T",
                                                   L"MARK",
                                                   L"NoDefaultCurrentDirectoryInExePath"};

    void SetUp() override {
        for (const wchar_t* name : variables) {
            // A variable that was unset before the test is saved as nullopt, so TearDown deletes
            // it again.
            savedVariables_.emplace_back(name, readVariable(name));
        }
        savedValues_ = {saveValue(HKEY_LOCAL_MACHINE, machineKey),
                        saveValue(HKEY_CURRENT_USER, userKey)};
        wchar_t temp[MAX_PATH + 1];
        DWORD length = GetTempPathW(MAX_PATH + 1, temp);
        // The folder name carries the process id and the test's name, so concurrent runs and
        // consecutive tests get separate folders; remove_all first clears what an aborted run
        // left.
        root_ =
            winpath::join({narrow(std::wstring_view(temp, length)),
                           "baulotse-desktop-" + std::to_string(GetCurrentProcessId()) + "-" +
                               ::testing::UnitTest::GetInstance()->current_test_info()->name()});
        fs::remove_all(toPath(root_));
        fs::create_directories(toPath(root_));
        wchar_t self[MAX_PATH * 4];
        length = GetModuleFileNameW(nullptr, self, MAX_PATH * 4);
        self_ = narrow(std::wstring_view(self, length));
    }

    // Restores the registry values, then the variables, then removes the folder. The error_code
    // overload reports a file that cannot be removed instead of throwing.
    void TearDown() override {
        for (const SavedValue& saved : savedValues_) {
            restoreValue(saved);
        }
        for (const auto& [name, value] : savedVariables_) {
            SetEnvironmentVariableW(name, value ? value->c_str() : nullptr);
        }
        std::error_code ec;
        fs::remove_all(toPath(root_), ec);
    }

    /// A path below the test's folder.
    std::string at(std::string_view relative) const { return winpath::join({root_, relative}); }

    // Creates missing parent folders first; the file gets one byte so it exists as a regular file.
    void makeFile(std::string_view relative) const {
        fs::create_directories(toPath(at(relative)).parent_path());
        std::ofstream(toPath(at(relative))) << "x";
    }

    /// Gives neither registry Path anything, so only the test's variables count.
    void clearRegistryPaths() const {
        // Writes empty REG_SZ values rather than deleting them; TearDown brings back the saved
        // originals.
        writePath(HKEY_LOCAL_MACHINE, machineKey, REG_SZ, "");
        writePath(HKEY_CURRENT_USER, userKey, REG_SZ, "");
    }

    /// Waits for the stand-in's record and reads it: repeated keys keep every value.
    std::multimap<std::string, std::string> waitForRecord(const std::string& file) const {
        // Waits up to 1200 × 50 ms, about a minute. It then reads even if the file never appeared,
        // so the EXPECT below reports the missing record and the result is empty.
        for (int i = 0; i < 1200 && !fs::exists(toPath(file)); ++i) {
            std::this_thread::sleep_for(50ms);
        }
        std::multimap<std::string, std::string> record;
        std::ifstream in(toPath(file), std::ios::binary);
        EXPECT_TRUE(in) << "no record " << file;
        for (std::string line; std::getline(in, line);) {
            // For a line without '=', eq is npos, so the key is the whole line; eq + 1 wraps to 0,
            // so the value is the whole line too.
            size_t eq = line.find('=');
            record.emplace(line.substr(0, eq), line.substr(eq + 1));
        }
        return record;
    }

    static std::vector<std::string> values(const std::multimap<std::string, std::string>& record,
                                           const std::string& key) {
        std::vector<std::string> out;
        auto [from, to] = record.equal_range(key);
        for (auto it = from; it != to; ++it) {
            out.push_back(it->second);
        }
        return out;
    }

    // gtest builds the fixture anew for each test, so each test gets a fresh platform object.
    WindowsPlatform platform_;
    std::string root_, self_;

private:
    std::vector<std::pair<const wchar_t*, std::optional<std::wstring>>> savedVariables_;
    std::vector<SavedValue> savedValues_;
};

// ---- locating programs -----------------------------------------------------------------

TEST_F(WindowsDesktop, SearchPathFromRegistryEnvironmentAndFixedFolders) {
    // Both registry values refer to this variable. Only the machine value is REG_EXPAND_SZ, so
    // only there does %BAULOTSE_T% become C:\Expanded.
    setVariable(L"BAULOTSE_T", "C:\\Expanded");
    // From this value the expectation keeps C:\Tools, the Git folder without its quotes and
    // C:\Expanded\x. It drops bin, ".", and the drive-relative C:Tools.
    writePath(HKEY_LOCAL_MACHINE, machineKey, REG_EXPAND_SZ,
              R"(C:\Tools;"C:\Program Files\Git\cmd";bin;.;C:Tools;%BAULOTSE_T%\x)");
    // Each entry repeats C:\Tools or D:\Other once case, a trailing backslash, a forward slash and
    // surrounding blanks are set aside. The exception is the unexpanded %BAULOTSE_T%\bin, which is
    // relative and dropped.
    writePath(HKEY_CURRENT_USER, userKey, REG_SZ,
              R"(c:\tools\;C:/Tools;%BAULOTSE_T%\bin;  D:\Other  )");
    // Machine entries come first, then user entries, then this process's PATH, whose only new
    // entry is the UNC folder.
    setVariable(L"PATH", R"(C:\Tools\.;\\server\share\bin;d:\other\)");
    setVariable(L"ProgramFiles", R"(C:\Program Files)");
    setVariable(L"LOCALAPPDATA", std::nullopt);

    // The expectation ends with the GitHub CLI and nodejs folders below ProgramFiles; with
    // LOCALAPPDATA unset, no folder of its own appears.
    EXPECT_EQ(platform_.searchPath(),
              R"(C:\Tools;C:\Program Files\Git\cmd;C:\Expanded\x;D:\Other;\\server\share\bin;)"
              R"(C:\Program Files\GitHub CLI;C:\Program Files\nodejs)");

    // Without ProgramFiles none of its folders is added; LOCALAPPDATA's is.
    setVariable(L"ProgramFiles", std::nullopt);
    setVariable(L"LOCALAPPDATA", R"(C:\Users\anna\AppData\Local)");
    setVariable(L"PATH", "");
    clearRegistryPaths();
    // With an empty PATH and empty registry values, the WindowsApps folder below LOCALAPPDATA is
    // the whole result.
    EXPECT_EQ(platform_.searchPath(), R"(C:\Users\anna\AppData\Local\Microsoft\WindowsApps)");

    // A missing key yields an empty string, not an error.
    EXPECT_EQ(registryPath(HKEY_CURRENT_USER, "Software\\Baulotse\\No such key"), "");
}

TEST_F(WindowsDesktop, FindToolTriesOnlyExeAndSkipsFolders) {
    clearRegistryPaths();
    // A folder named git.exe on PATH is passed over, so git is found in the Git\cmd folder below
    // ProgramFiles.
    fs::create_directories(toPath(at("early\\git.exe")));
    // npm exists only as npm.cmd, and only .exe names are tried, so findTool("npm") below gives
    // nullopt.
    makeFile("early\\npm.cmd");
    makeFile("early\\node.exe");
    makeFile("pf\\Git\\cmd\\git.exe"); // Git's standard folder, on no PATH
    setVariable(L"PATH", at("early"));
    setVariable(L"ProgramFiles", at("pf"));
    setVariable(L"LOCALAPPDATA", std::nullopt);

    EXPECT_EQ(platform_.findTool("git"), at("pf\\Git\\cmd\\git.exe"));
    EXPECT_EQ(platform_.findTool("node"), at("early\\node.exe"));
    EXPECT_EQ(platform_.findTool("npm"), std::nullopt);
    // No GitHub CLI folder exists below pf, so gh is found nowhere.
    EXPECT_EQ(platform_.findTool("gh"), std::nullopt);
}

TEST_F(WindowsDesktop, FindVSCode) {
    clearRegistryPaths();
    setVariable(L"LOCALAPPDATA", at("local"));
    setVariable(L"ProgramFiles", at("pf"));
    setVariable(L"ProgramFiles(x86)", at("pf86"));
    setVariable(L"PATH", at("other\\bin"));
    EXPECT_EQ(platform_.findVSCode(), std::nullopt);

    // Only the launcher's folder on PATH: the program one level up.
    makeFile("other\\bin\\code.cmd");
    // A code.cmd on PATH alone is not enough; what counts is a Code.exe one folder above it.
    EXPECT_EQ(platform_.findVSCode(), std::nullopt);
    makeFile("other\\Code.exe");
    EXPECT_EQ(platform_.findVSCode(), at("other\\Code.exe"));

    // The expectations rank the places: ProgramFiles(x86) beats the PATH launcher, ProgramFiles
    // beats ProgramFiles(x86), and LOCALAPPDATA\Programs beats all of them.
    makeFile("pf86\\Microsoft VS Code\\Code.exe");
    EXPECT_EQ(platform_.findVSCode(), at("pf86\\Microsoft VS Code\\Code.exe"));
    makeFile("pf\\Microsoft VS Code\\Code.exe");
    EXPECT_EQ(platform_.findVSCode(), at("pf\\Microsoft VS Code\\Code.exe"));
    // A per-user installation wins even with the machine-wide one's bin folder on PATH.
    setVariable(L"PATH", at("pf\\Microsoft VS Code\\bin"));
    makeFile("pf\\Microsoft VS Code\\bin\\code.cmd");
    makeFile("local\\Programs\\Microsoft VS Code\\Code.exe");
    EXPECT_EQ(platform_.findVSCode(), at("local\\Programs\\Microsoft VS Code\\Code.exe"));
}

TEST_F(WindowsDesktop, SystemExecutable) {
    struct Case {
        std::optional<std::string> systemRoot;
        std::string expected;
    };
    const std::vector<Case> cases{
        {std::nullopt, R"(C:\Windows\System32\cmd.exe)"},
        {"", R"(C:\Windows\System32\cmd.exe)"},
        {"Windows", R"(C:\Windows\System32\cmd.exe)"},
        {R"(\Windows)", R"(C:\Windows\System32\cmd.exe)"},
        {R"(D:\WinNT\)", R"(D:\WinNT\System32\cmd.exe)"},
    };
    for (const auto& [systemRoot, expected] : cases) {
        setVariable(L"SystemRoot", systemRoot);
        // The streamed text names the failing case, with "(unset)" for nullopt.
        EXPECT_EQ(systemExecutable({"cmd.exe"}), expected) << systemRoot.value_or("(unset)");
    }
    setVariable(L"SystemRoot", R"(C:\Windows)");
    // Several parts are joined in order below System32.
    EXPECT_EQ(systemExecutable({"WindowsPowerShell", "v1.0", "powershell.exe"}),
              R"(C:\Windows\System32\WindowsPowerShell\v1.0\powershell.exe)");
}

TEST_F(WindowsDesktop, PrepareHidesTheChildAndChangesNothingElse) {
    // Program, arguments, folder and environment are all given, so the checks below show that
    // prepare alters only the flags and hideWindow.
    ProcessSpec spec{.program = "C:\\x.exe",
                     .arguments = {"a"},
                     .folder = "C:\\",
                     .environment = {"A=1"},
                     .creationFlags = CREATE_UNICODE_ENVIRONMENT};
    platform_.prepare(spec);
    // prepare adds the flag 0x08000000 to the given flags instead of replacing them.
    EXPECT_EQ(spec.creationFlags,
              static_cast<std::uint32_t>(CREATE_UNICODE_ENVIRONMENT | 0x08000000));
    EXPECT_TRUE(spec.hideWindow);
    EXPECT_EQ(spec.folder, "C:\\");
    EXPECT_EQ(spec.environment, std::vector<std::string>{"A=1"});
}

TEST(WindowsShell, TargetWithNulIsRefusedBeforeTheShell) {
    // The URL's 24 characters plus the NUL make 25, so the string ends in the NUL and the x is cut
    // off; the refusal is a technical error.
    Status opened = shellOpen(std::string("https://example.invalid/\0x", 25));
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().kind(), ErrorKind::technical);
    // "C:\" plus a NUL makes 4 characters; openFolder refuses it too.
    EXPECT_FALSE(WindowsPlatform().openFolder(std::string("C:\\\0", 4)));
}

// ---- console windows, picker, editor -------------------------------------------------

TEST(WindowsConsole, CommandLineAndEnvironmentBlock) {
    // The title and the chain travel as one quoted /k argument, so the window stays open after the
    // chain; /d skips the command processor's AutoRun commands.
    EXPECT_EQ(consoleCommandLine("Pruefen und bauen", "npm ci && npm test"),
              R"(cmd.exe /d /k "title Baulotse - Pruefen und bauen && npm ci && npm test")");
    Result<std::wstring> block =
        environmentBlock({"Path=a", "=C:=C:\\x", "PATH=b", "X=1", "=D:=D:\\"});
    ASSERT_TRUE(block);
    // Path and PATH count as one name: the later entry's text takes the earlier one's place, and
    // entries that start with '=' keep their order. Each entry ends in a NUL and one more NUL ends
    // the block: 7 + 9 + 4 + 8 + 1 = 29 units.
    EXPECT_EQ(*block, std::wstring(L"PATH=b\0=C:=C:\\x\0X=1\0=D:=D:\\\0\0", 29));
    // A NUL inside a value makes the whole block fail.
    EXPECT_FALSE(environmentBlock({std::string("A=\0b", 4)}));
}

TEST_F(WindowsDesktop, ConsoleRunsTheChainInItsFolderAndReturnsAtOnce) {
    const std::string folder = at("mein projekt");
    fs::create_directories(toPath(folder));
    const std::string record = at("console.txt");
    // Whatever the console gets of this variable comes from the platform.
    setVariable(L"NoDefaultCurrentDirectoryInExePath", std::nullopt);
    // This process's environment comes first and the entries below follow it. Later duplicates
    // such as mark=second and the last Path win, which the record checks.
    std::vector<std::string> environment = ownEnvironment();
    // Empty and relative search-path entries would name the console's folder.
    environment.insert(environment.end(),
                       {"BAULOTSE_TEST_HELPER=record", "BAULOTSE_TEST_RECORD=" + record,
                        "BAULOTSE_TEST_GATE=" + at("gate"), "MARK=first", "mark=second",
                        "Path=.;" + at("tools") + ";;bin"});
    // The stand-in's path holds no blank: the command processor takes the words as given.
    ASSERT_EQ(self_.find(' '), std::string::npos);
    // The closing "exit" ends the console this test opens, which would otherwise stay open.
    ConsoleChain chain{{ConsoleChain::run({self_, "one"}), ConsoleChain::echo("fertig"),
                        ConsoleChain::run({"exit"})}};

    ASSERT_TRUE(platform_.openConsole(folder, "Installation", chain, environment));
    std::ofstream(toPath(at("gate"))) << "go";
    auto got = waitForRecord(record);
    EXPECT_EQ(values(got, "gate"), std::vector<std::string>{"seen"});
    // Both sides are compared through winpath::key, not as raw text.
    EXPECT_EQ(winpath::key(values(got, "cwd").at(0)), winpath::key(folder));
    EXPECT_EQ(values(got, "arg"), std::vector<std::string>{"one"});
    EXPECT_EQ(values(got, "mark"), std::vector<std::string>{"second"});
    // The command processor looks for a bare program name on the search path only, which
    // holds absolute folders only.
    EXPECT_EQ(values(got, "nocwd"), std::vector<std::string>{"1"});
    // Of ".", the tools folder, the empty entry and "bin", only the absolute tools folder reaches
    // the command.
    EXPECT_EQ(values(got, "path"), std::vector<std::string>{at("tools")});

    // No environment given: this program's own, completed the same way.
    const std::string ownRecord = at("own.txt");
    setVariable(L"BAULOTSE_TEST_HELPER", "record");
    setVariable(L"BAULOTSE_TEST_RECORD", ownRecord);
    setVariable(L"BAULOTSE_TEST_GATE", std::nullopt);
    setVariable(L"MARK", "own");
    // The same empty and "." entries as before, now in the process's own PATH.
    setVariable(L"PATH", ";" + at("tools") + ";.");
    ASSERT_TRUE(platform_.openConsole(folder, "Installation", chain, {}));
    got = waitForRecord(ownRecord);
    EXPECT_EQ(values(got, "mark"), std::vector<std::string>{"own"});
    EXPECT_EQ(values(got, "nocwd"), std::vector<std::string>{"1"});
    // Same result as with an explicit environment.
    EXPECT_EQ(values(got, "path"), std::vector<std::string>{at("tools")});
}

TEST_F(WindowsDesktop, ConsoleStartFailureIsReported) {
    // A SystemRoot with no cmd.exe below it makes the start fail, and the error message names that
    // program.
    setVariable(L"SystemRoot", at("no windows here"));
    Status started =
        platform_.openConsole(root_, "Installation", ConsoleChain{{ConsoleChain::echo("x")}}, {});
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error().kind(), ErrorKind::technical);
    EXPECT_NE(started.error().message().find("cmd.exe"), std::string::npos);
}

TEST(WindowsPicker, ScriptTravelsEncodedAsUtf16Base64) {
    std::vector<std::string> args = pickerArguments();
    // Six fixed options come first, then the encoded script as the seventh.
    ASSERT_EQ(args.size(), 7u);
    EXPECT_EQ(std::vector<std::string>(args.begin(), args.begin() + 6),
              (std::vector<std::string>{"-NoProfile", "-NonInteractive", "-STA", "-ExecutionPolicy",
                                        "Bypass", "-EncodedCommand"}));
    // The bytes are UTF-16 in little-endian order; the loop joins each pair with the first byte as
    // the low one.
    std::optional<std::string> bytes = release::DecodeBase64(args[6]);
    ASSERT_TRUE(bytes);
    ASSERT_EQ(bytes->size() % 2, 0u);
    std::u16string units;
    for (size_t i = 0; i < bytes->size(); i += 2) {
        units += static_cast<char16_t>(static_cast<unsigned char>((*bytes)[i]) |
                                       static_cast<unsigned char>((*bytes)[i + 1]) << 8);
    }
    EXPECT_EQ(utf16ToUtf8(units), folderPickerScript);
    // These counts and fragments pin the script's shape without repeating it.
    EXPECT_EQ(std::count(folderPickerScript.begin(), folderPickerScript.end(), '\n'), 11);
    EXPECT_NE(folderPickerScript.find("'Ordner auswaehlen'"), std::string_view::npos);
    EXPECT_NE(folderPickerScript.find("$env:BAULOTSE_INITIAL_FOLDER"), std::string_view::npos);
    EXPECT_NE(folderPickerScript.find("-LiteralPath"), std::string_view::npos);
    // Small check that the encoder is the standard one.
    EXPECT_EQ(encodePowerShellCommand("ab"), "YQBiAA==");
}

TEST_F(WindowsDesktop, PickerOutcomes) {
    // The copy sits where systemExecutable looks once SystemRoot points at the sys folder, so the
    // picker starts this program as its PowerShell.
    const std::string powershell = at("sys\\System32\\WindowsPowerShell\\v1.0\\powershell.exe");
    fs::create_directories(toPath(powershell).parent_path());
    ASSERT_TRUE(fs::copy_file(toPath(self_), toPath(powershell)));
    setVariable(L"SystemRoot", at("sys"));
    setVariable(L"BAULOTSE_TEST_HELPER", "record");
    const std::string record = at("picker.txt");
    setVariable(L"BAULOTSE_TEST_RECORD", record);

    struct Case {
        std::string answer;
        int exit;
        std::optional<std::string> folder; // nothing: an error of `kind`
        ErrorKind kind = ErrorKind::technical;
    };
    // A trailing CR LF and surrounding blanks are trimmed, and UNC and empty answers pass. A
    // relative or drive-relative answer is a technical error. A non-zero exit with a valid answer
    // is a user error.
    const std::vector<Case> cases{
        {"C:\\Users\\J\xC3\xB6rg\\\xC3\x9C"
         "bungen\r\n",
         0,
         "C:\\Users\\J\xC3\xB6rg\\\xC3\x9C"
         "bungen"},
        {"\\\\server\\share\\projekte", 0, "\\\\server\\share\\projekte"},
        {"", 0, ""},
        {"  \r\n", 0, ""},
        {"Projekte\\shop", 0, std::nullopt, ErrorKind::technical},
        {"C:Projekte", 0, std::nullopt, ErrorKind::technical},
        {"C:\\x", 1, std::nullopt, ErrorKind::user},
    };
    for (const auto& [answer, exit, folder, kind] : cases) {
        setVariable(L"BAULOTSE_TEST_ANSWER", answer);
        setVariable(L"BAULOTSE_TEST_EXIT", std::to_string(exit));
        Result<std::string> got = platform_.pickFolder("C:\\Start");
        if (folder) {
            ASSERT_TRUE(got) << answer << ": " << got.error().message();
            EXPECT_EQ(*got, *folder);
        } else {
            ASSERT_FALSE(got) << answer;
            EXPECT_EQ(got.error().kind(), kind) << answer;
            EXPECT_EQ(got.error().message(), kind == ErrorKind::user
                                                 ? "Die Ordnerauswahl konnte nicht geöffnet werden."
                                                 : "invalid folder selection");
        }
    }
    // Each run replaces the record file, so it holds the last run's record; each run passed the
    // same start folder.
    auto got = waitForRecord(record);
    std::vector<std::string> expectedArgs = pickerArguments();
    EXPECT_EQ(values(got, "arg"), expectedArgs);
    // The recorded raw command line must match windowsCommandLine's quoting of the same arguments
    // exactly.
    EXPECT_EQ(values(got, "commandline"),
              std::vector<std::string>{windowsCommandLine(powershell, expectedArgs)});
    EXPECT_EQ(values(got, "initial"), std::vector<std::string>{"C:\\Start"});

    // No PowerShell at all: the picker's failure.
    setVariable(L"SystemRoot", at("empty"));
    // Without PowerShell the failure is a user error, like the non-zero exit above.
    Result<std::string> missing = platform_.pickFolder("");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind(), ErrorKind::user);
}

TEST_F(WindowsDesktop, EditorGetsAFolderWithBlanksAsOneArgument) {
    const std::string code = at("Microsoft VS Code\\Code.exe");
    fs::create_directories(toPath(code).parent_path());
    // The copy, in a folder with a blank in its name, plays the editor.
    ASSERT_TRUE(fs::copy_file(toPath(self_), toPath(code)));
    const std::string record = at("editor.txt");
    setVariable(L"BAULOTSE_TEST_HELPER", "record");
    setVariable(L"BAULOTSE_TEST_RECORD", record);
    // The gate checks that launchVSCode returns before the editor ends, as openConsole does.
    setVariable(L"BAULOTSE_TEST_GATE", at("gate"));
    const std::string folder = at("Projekte\\mein shop");

    ASSERT_TRUE(platform_.launchVSCode(code, folder));
    std::ofstream(toPath(at("gate"))) << "go";
    auto got = waitForRecord(record);
    // The folder with its blank arrives as a single argument.
    EXPECT_EQ(values(got, "arg"), std::vector<std::string>{folder});
    EXPECT_EQ(values(got, "gate"), std::vector<std::string>{"seen"});

    // A program that does not exist makes the launch fail.
    EXPECT_FALSE(platform_.launchVSCode(at("missing\\Code.exe"), folder));
}

// ---- the app window's runtime check -------------------------------------------------

TEST_F(WindowsDesktop, RuntimeRegistrationReadFromTheRegistry) {
    // The machine keys are played by keys below a test key of the user.
    const std::string base = "Software\\BaulotseTest\\" + std::to_string(GetCurrentProcessId());
    // The reader sends both roots to LM and CU subkeys of one user key, so runtimeRegistered reads
    // only what this test writes.
    auto reader = [&](RegistryRoot root, const std::string& key, const std::string& value) {
        return registryString(
            HKEY_CURRENT_USER,
            base + (root == RegistryRoot::localMachine ? "\\LM\\" : "\\CU\\") + key, value);
    };
    // The same client key is written under each root below.
    const std::string client =
        "Microsoft\\EdgeUpdate\\Clients\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
    // Each write sets the value pv; its byte count includes the terminating NUL.
    auto write = [&](const std::string& key, DWORD type, const std::wstring& value) {
        std::u16string wide = utf8ToUtf16(base + key);
        ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, reinterpret_cast<const wchar_t*>(wide.c_str()),
                                  L"pv", type, value.c_str(),
                                  static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t))),
                  ERROR_SUCCESS);
    };

    EXPECT_FALSE(runtimeRegistered(reader));
    write("\\LM\\SOFTWARE\\WOW6432Node\\" + client, REG_SZ, L"0.0.0.0");
    EXPECT_FALSE(runtimeRegistered(reader));
    DWORD number = 1;
    std::u16string machine = utf8ToUtf16(base + "\\LM\\SOFTWARE\\" + client);
    // A REG_DWORD pv is ignored even under the machine key.
    RegSetKeyValueW(HKEY_CURRENT_USER, reinterpret_cast<const wchar_t*>(machine.c_str()), L"pv",
                    REG_DWORD, &number, sizeof number);
    EXPECT_FALSE(runtimeRegistered(reader)) << "a number is no version";
    // An empty version under the user key is no registration either.
    write("\\CU\\Software\\" + client, REG_SZ, L"");
    EXPECT_FALSE(runtimeRegistered(reader));
    // A non-empty version string under the user key makes the check succeed.
    write("\\CU\\Software\\" + client, REG_SZ, L"120.0.2210.91");
    EXPECT_TRUE(runtimeRegistered(reader));

    // Deletes the whole test tree, with every process's subkey, since TearDown restores only the
    // Path values.
    std::u16string all = utf8ToUtf16("Software\\BaulotseTest");
    RegDeleteTreeW(HKEY_CURRENT_USER, reinterpret_cast<const wchar_t*>(all.c_str()));
}

} // namespace
} // namespace baulotse::win
