// The folder picker on Windows: a folder dialog shown by a PowerShell script.

#include "base/text.h"
#include "internal/release/release.h"
#include "platform/platform_windows.h"
#include "platform/process.h"
#include "platform/win_paths.h"

namespace baulotse::win {

namespace {

constexpr const char* pickerFailed = "Die Ordnerauswahl konnte nicht geöffnet werden.";

} // namespace

// Reads the start folder from BAULOTSE_INITIAL_FOLDER and uses it only if it is an existing
// folder. On OK it writes the chosen path as UTF-8 without a BOM or line end; on cancel it writes
// nothing and still exits normally.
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

// -EncodedCommand takes Base64 of UTF-16LE text, so each code unit goes out low byte first: 'A'
// (0x0041) becomes the bytes 0x41 0x00.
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

// -STA is needed because Windows Forms dialogs must run in a single-threaded apartment.
std::vector<std::string> pickerArguments() {
    return {"-NoProfile",
            "-NonInteractive",
            "-STA",
            "-ExecutionPolicy",
            "Bypass",
            "-EncodedCommand",
            encodePowerShellCommand(folderPickerScript)};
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
    // Passing the folder through the environment keeps it out of the script text, so no quoting is
    // needed; the script itself ignores an empty or missing folder.
    picker.environment.push_back("BAULOTSE_INITIAL_FOLDER=" + initial);
    // The dialog stays open as long as the user needs: no stop.
    std::string answer;
    Result<ProcessExit> done = runProcess(
        picker, [&answer](std::string_view chunk) { answer += chunk; }, [](std::string_view) {},
        {});
    // Cancel exits with 0 and empty output, so here any other exit code is a failure.
    if (!done || done->code != 0) {
        return fail(Error::user(pickerFailed));
    }
    // An empty answer after trimming means the user cancelled, reported as an empty string rather
    // than an error.
    std::string chosen(trimSpace(answer));
    if (chosen.empty()) {
        return std::string();
    }
    // Output that is not an absolute Windows path is a technical error, not a user one.
    if (!winpath::isAbsolute(chosen)) {
        return fail(Error::technical("invalid folder selection"));
    }
    return chosen;
}

} // namespace baulotse::win
