// The interactive programs on Windows: console windows, the folder picker and the editor.

#include "base/text.h"
#include "internal/release/release.h"
#include "platform/command_line.h"
#include "platform/platform_windows.h"
#include "platform/win32.h"
#include "platform/win_paths.h"

#include <algorithm>
#include <thread>
#include <unordered_map>
#include <utility>

namespace baulotse::win {

namespace {

constexpr const char* pickerFailed = "Die Ordnerauswahl konnte nicht geöffnet werden.";

using win32::Handle;

/// The name part of an environment entry; a per-drive entry ("=C:=C:\x") keeps its
/// leading "=" in the name.
std::string_view entryName(std::string_view entry) {
    size_t eq = entry.find('=', 1);
    return entry.substr(0, eq == std::string_view::npos ? entry.size() : eq);
}

Error startError(const std::string& program) {
    return systemError("start " + program, GetLastError());
}

Result<HANDLE> openNullDevice(DWORD access) {
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE h = CreateFileW(L"NUL", access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                           OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        return fail(systemError("open NUL", GetLastError()));
    }
    return h;
}

/// Runs the picker's PowerShell and returns its exit code and standard output.
Result<std::pair<DWORD, std::string>> runPicker(const std::string& initial) {
    const std::string program = systemExecutable({"WindowsPowerShell", "v1.0", "powershell.exe"});
    Result<std::wstring> application = wideText(program);
    Result<std::wstring> commandLine = wideText(windowsCommandLine(program, pickerArguments()));
    std::vector<std::string> environment = ownEnvironment();
    environment.push_back("BAULOTSE_INITIAL_FOLDER=" + initial);
    Result<std::wstring> block = environmentBlock(environment);
    if (!application || !commandLine) {
        return fail(application ? commandLine.error() : application.error());
    }
    if (!block) {
        return fail(block.error());
    }

    Result<HANDLE> input = openNullDevice(GENERIC_READ);
    if (!input) {
        return fail(input.error());
    }
    Handle stdinHandle(*input);
    Result<HANDLE> errors = openNullDevice(GENERIC_WRITE);
    if (!errors) {
        return fail(errors.error());
    }
    Handle stderrHandle(*errors);
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE readEnd = nullptr;
    HANDLE writeEnd = nullptr;
    if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0)) {
        return fail(systemError("create pipe", GetLastError()));
    }
    Handle reader(readEnd);
    Handle writer(writeEnd);
    SetHandleInformation(reader.get(), HANDLE_FLAG_INHERIT, 0);

    // Hand the child exactly its three standard handles, not every inheritable handle
    // that other threads of this program hold at this moment.
    HANDLE inherited[3] = {stdinHandle.get(), writer.get(), stderrHandle.get()};
    SIZE_T listSize = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &listSize);
    std::vector<unsigned char> listMemory(listSize);
    auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(listMemory.data());
    if (!InitializeProcThreadAttributeList(list, 1, 0, &listSize)) {
        return fail(systemError("prepare start of " + program, GetLastError()));
    }
    struct ListGuard {
        LPPROC_THREAD_ATTRIBUTE_LIST list;
        ~ListGuard() { DeleteProcThreadAttributeList(list); }
    } listGuard{list};
    if (!UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited,
                                   sizeof inherited, nullptr, nullptr)) {
        return fail(systemError("prepare start of " + program, GetLastError()));
    }

    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = stdinHandle.get();
    startup.StartupInfo.hStdOutput = writer.get();
    startup.StartupInfo.hStdError = stderrHandle.get();
    startup.lpAttributeList = list;
    PROCESS_INFORMATION info{};
    std::wstring line = *commandLine;
    if (!CreateProcessW(application->c_str(), line.data(), nullptr, nullptr, TRUE,
                        CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT |
                            EXTENDED_STARTUPINFO_PRESENT,
                        block->data(), nullptr, &startup.StartupInfo, &info)) {
        return fail(startError(program));
    }
    Handle process(info.hProcess);
    CloseHandle(info.hThread);
    // Our copy of the write end must go, or the read below never sees the end.
    writer.reset();
    stdinHandle.reset();
    stderrHandle.reset();

    std::string output;
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(reader.get(), buffer, sizeof buffer, &got, nullptr) && got > 0) {
        output.append(buffer, got);
    }
    WaitForSingleObject(process.get(), INFINITE);
    DWORD exitCode = 1;
    if (!GetExitCodeProcess(process.get(), &exitCode)) {
        exitCode = 1;
    }
    return std::make_pair(exitCode, std::move(output));
}

} // namespace

const std::string_view folderPickerScript =
    "Add-Type -AssemblyName System.Windows.Forms\n"
    "[Console]::OutputEncoding = New-Object System.Text.UTF8Encoding $false\n"
    "$owner = New-Object System.Windows.Forms.Form\n"
    "$owner.TopMost = $true\n"
    "$dialog = New-Object System.Windows.Forms.FolderBrowserDialog\n"
    "$dialog.Description = 'Ordner auswaehlen'\n"
    "$dialog.ShowNewFolderButton = $true\n"
    "$initial = $env:BAULOTSE_INITIAL_FOLDER\n"
    "if ($initial -and (Test-Path -LiteralPath $initial -PathType Container)) { "
    "$dialog.SelectedPath = $initial }\n"
    "if ($dialog.ShowDialog($owner) -eq [System.Windows.Forms.DialogResult]::OK) { "
    "[Console]::Out.Write($dialog.SelectedPath) }\n"
    "$owner.Dispose()\n";

std::string encodePowerShellCommand(std::string_view script) {
    std::u16string units = utf8ToUtf16(script);
    std::string bytes;
    bytes.reserve(units.size() * 2);
    for (char16_t unit : units) {
        bytes += static_cast<char>(unit & 0xFF);
        bytes += static_cast<char>(unit >> 8);
    }
    return release::EncodeBase64(std::string_view(bytes));
}

std::vector<std::string> pickerArguments() {
    return {"-NoProfile",
            "-NonInteractive",
            "-STA",
            "-ExecutionPolicy",
            "Bypass",
            "-EncodedCommand",
            encodePowerShellCommand(folderPickerScript)};
}

std::string consoleCommandLine(const std::string& title, const std::string& command) {
    return "cmd.exe /d /k \"title Baulotse - " + title + " && " + command + "\"";
}

std::vector<std::string> ownEnvironment() {
    std::vector<std::string> entries;
    wchar_t* block = GetEnvironmentStringsW();
    if (block == nullptr) {
        return entries;
    }
    for (const wchar_t* entry = block; *entry != L'\0'; entry += wcslen(entry) + 1) {
        entries.push_back(narrow(entry));
    }
    FreeEnvironmentStringsW(block);
    return entries;
}

Result<std::wstring> environmentBlock(const std::vector<std::string>& entries) {
    std::vector<std::string_view> merged;
    std::unordered_map<std::string, size_t> position;
    for (const std::string& entry : entries) {
        auto [at, inserted] = position.emplace(winpath::foldCase(entryName(entry)), merged.size());
        if (inserted) {
            merged.push_back(entry);
        } else {
            merged[at->second] = entry;
        }
    }
    std::wstring block;
    for (std::string_view entry : merged) {
        Result<std::wstring> wide = wideText(entry);
        if (!wide) {
            return fail(Error::technical("environment entry contains a NUL character"));
        }
        block += *wide;
        block += L'\0';
    }
    if (block.empty()) {
        block += L'\0';
    }
    block += L'\0';
    return block;
}

std::vector<std::string> consoleEnvironment(const std::vector<std::string>& environment) {
    std::vector<std::string> entries = environment.empty() ? ownEnvironment() : environment;
    for (std::string& entry : entries) {
        std::string_view name = entryName(entry);
        if (asciiLower(name) == "path") {
            std::string_view value =
                std::string_view(entry).substr(std::min(name.size() + 1, entry.size()));
            entry = std::string(name) + "=" + winpath::buildSearchPath({std::string(value)});
        }
    }
    // The chain names its programs bare ("npm ci"), and the command processor would look
    // for them in the project folder before the search path: a "npm.cmd" that came with the
    // project would run instead of the installed tool. With this variable it searches the
    // search path only, and the command line stays as it is.
    entries.emplace_back(noCurrentFolderSearch);
    return entries;
}

void releaseWhenEnded(HANDLE process) {
    std::thread([process] {
        WaitForSingleObject(process, INFINITE);
        CloseHandle(process);
    }).detach();
}

Status WindowsPlatform::openConsole(const std::string& folder, const std::string& title,
                                    const ConsoleChain& chain,
                                    const std::vector<std::string>& environment) const {
    const std::string program = systemExecutable({"cmd.exe"});
    Result<std::wstring> application = wideText(program);
    Result<std::wstring> commandLine = wideText(consoleCommandLine(title, renderForCmd(chain)));
    Result<std::wstring> workFolder = wideText(folder);
    if (!application || !commandLine || !workFolder) {
        return fail(Error::technical("console window: text contains a NUL character"));
    }
    Result<std::wstring> block = environmentBlock(consoleEnvironment(environment));
    if (!block) {
        return fail(block.error());
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    std::wstring line = *commandLine;
    if (!CreateProcessW(application->c_str(), line.data(), nullptr, nullptr, FALSE,
                        CREATE_NEW_CONSOLE | CREATE_UNICODE_ENVIRONMENT, block->data(),
                        workFolder->empty() ? nullptr : workFolder->c_str(), &startup, &info)) {
        return fail(startError(program));
    }
    CloseHandle(info.hThread);
    releaseWhenEnded(info.hProcess);
    return {};
}

Status WindowsPlatform::launchVSCode(const std::string& program, const std::string& folder) const {
    Result<std::wstring> application = wideText(program);
    Result<std::wstring> commandLine = wideText(windowsCommandLine(program, {folder}));
    if (!application || !commandLine) {
        return fail(Error::technical("editor start: text contains a NUL character"));
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    std::wstring line = *commandLine;
    if (!CreateProcessW(application->c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        nullptr, &startup, &info)) {
        return fail(startError(program));
    }
    CloseHandle(info.hThread);
    releaseWhenEnded(info.hProcess);
    return {};
}

Result<std::string> WindowsPlatform::pickFolder(const std::string& initial) const {
    Result<std::pair<DWORD, std::string>> done = runPicker(initial);
    if (!done || done->first != 0) {
        return fail(Error::user(pickerFailed));
    }
    std::string chosen(trimSpace(done->second));
    if (chosen.empty()) {
        return std::string();
    }
    if (!winpath::isAbsolute(chosen)) {
        return fail(Error::technical("invalid folder selection"));
    }
    return chosen;
}

} // namespace baulotse::win
