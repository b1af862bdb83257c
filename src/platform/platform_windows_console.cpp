// The interactive programs on Windows: console windows, the folder picker and the editor.

#include "base/text.h"
#include "internal/release/release.h"
#include "platform/platform_windows.h"
#include "platform/process.h"
#include "platform/process_windows.h"
#include "platform/win_paths.h"

#include <algorithm>

namespace baulotse::win {

namespace {

constexpr const char* pickerFailed = "Die Ordnerauswahl konnte nicht geöffnet werden.";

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

std::vector<std::string> consoleEnvironment(const std::vector<std::string>& environment) {
    std::vector<std::string> entries = environment.empty() ? ownEnvironment() : environment;
    for (std::string& entry : entries) {
        std::string_view name = environmentName(entry);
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

Status WindowsPlatform::openConsole(const std::string& folder, const std::string& title,
                                    const ConsoleChain& chain,
                                    const std::vector<std::string>& environment) const {
    return startDetached(
        {
            .program = systemExecutable({"cmd.exe"}),
            .arguments = {},
            .folder = folder,
            .environment = consoleEnvironment(environment),
            .commandLine = consoleCommandLine(title, renderForCmd(chain)),
        },
        Window::console);
}

Status WindowsPlatform::launchVSCode(const std::string& program, const std::string& folder) const {
    return startDetached({.program = program, .arguments = {folder}});
}

Result<std::string> WindowsPlatform::pickFolder(const std::string& initial) const {
    ProcessSpec picker{
        .program = systemExecutable({"WindowsPowerShell", "v1.0", "powershell.exe"}),
        .arguments = pickerArguments(),
        .folder = {},
        .environment = ownEnvironment(),
        // No console window; unlike `prepare`, no SW_HIDE either, which the first window the
        // script shows would take over: the dialog itself.
        .creationFlags = CREATE_NO_WINDOW,
    };
    picker.environment.push_back("BAULOTSE_INITIAL_FOLDER=" + initial);
    // The dialog stays open as long as the user needs: no stop.
    std::string answer;
    Result<ProcessExit> done = runProcess(
        picker, [&answer](std::string_view chunk) { answer += chunk; }, [](std::string_view) {},
        {});
    if (!done || done->code != 0) {
        return fail(Error::user(pickerFailed));
    }
    std::string chosen(trimSpace(answer));
    if (chosen.empty()) {
        return std::string();
    }
    if (!winpath::isAbsolute(chosen)) {
        return fail(Error::technical("invalid folder selection"));
    }
    return chosen;
}

} // namespace baulotse::win
