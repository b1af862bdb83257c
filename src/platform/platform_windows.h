#pragma once
/// The Windows desktop layer's parts that the window host shares and tests reach directly.
/// Include only from *_windows.cpp files and Windows tests (it includes <windows.h>).

#include "platform/platform.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>
#include <windows.h>

namespace baulotse::win {

/// The desktop on Windows. Holds no data: every operation works from the registry, the
/// process environment and the file system at the moment of the call, so tools installed
/// while the program runs are found by the next call.
class WindowsPlatform final : public Platform {
public:
    /// The first "<search-path entry>\<name>.exe" that exists and is not a folder, examined
    /// without following links, so that an application execution alias counts. Only the
    /// ".exe" extension is tried: a tool that exists only as ".cmd" is not found.
    std::optional<std::string> findTool(const std::string& name) const override;
    /// The per-user installation, the machine-wide one, the 32-bit machine-wide one, then
    /// "Code.exe" in the parent folder of every search-path folder that holds "code.cmd";
    /// the first of these that is absolute and an existing file (links followed).
    std::optional<std::string> findVSCode() const override;
    /// Starts `program` with `folder` as its one argument; a background waiter releases it.
    Status launchVSCode(const std::string& program, const std::string& folder) const override;
    Status restartProgram(const std::string& program) const override;
    /// Starts `systemExecutable("cmd.exe")` with `consoleCommandLine(title,
    /// renderForCmd(chain))` in a new console, in `folder`, with `environment` as its
    /// environment (this program's own when the list is empty; a later entry of a name, in
    /// any letter case, replaces an earlier one), completed by `consoleEnvironment`, so that
    /// a bare program name in the chain is never found in `folder`. A background waiter
    /// releases it.
    Status openConsole(const std::string& folder, const std::string& title,
                       const ConsoleChain& chain,
                       const std::vector<std::string>& environment) const override;
    /// `shellOpen(folder)`; an error names the folder.
    Status openFolder(const std::string& folder) const override;
    /// `shellOpen(address)`; an error names no address (see `shellOpen`).
    Status openURL(const std::string& address) const override;
    /// Runs the folder-picker script in PowerShell (`pickerArguments`) with
    /// BAULOTSE_INITIAL_FOLDER set to `initial`, and waits for it without time limit. Start
    /// failure or non-zero exit: the user error "Die Ordnerauswahl konnte nicht geöffnet
    /// werden."; empty answer: cancelled; an answer that is not an absolute path: the
    /// technical error "invalid folder selection".
    Result<std::string> pickFolder(const std::string& initial) const override;
    /// Adds CREATE_NO_WINDOW to the creation flags and selects SW_HIDE; nothing else.
    void prepare(ProcessSpec& child) const override;
    /// The machine `Path`, the user `Path`, this program's `PATH`, then the installation
    /// folders "%ProgramFiles%\Git\cmd", "%ProgramFiles%\GitHub CLI",
    /// "%ProgramFiles%\nodejs" and "%LOCALAPPDATA%\Microsoft\WindowsApps", combined by
    /// `winpath::buildSearchPath`.
    std::string searchPath() const override;
};

/// The string value `name` of `keyPath` below `root`, opened for querying values only:
/// nothing when the key cannot be opened or the value is missing or not REG_SZ /
/// REG_EXPAND_SZ. Environment references are left as they are.
std::optional<std::string> registryString(HKEY root, const std::string& keyPath,
                                          const std::string& name);

/// The "Path" value of `keyPath` below `root`, or the empty text. A REG_EXPAND_SZ value has
/// its "%NAME%" references expanded against this program's environment (unexpanded when
/// that fails); a REG_SZ value is used unchanged.
std::string registryPath(HKEY root, const std::string& keyPath);

/// The full path of a file below the system folder: `SystemRoot` (when set, non-empty and
/// absolute; else "C:\Windows") joined with "System32" and `pieces`.
std::string systemExecutable(const std::vector<std::string_view>& pieces);

/// Hands `target` to the shell's "open" verb (default browser, mail program, file
/// manager) and returns once the shell has taken it. A target holding a NUL character is
/// refused before the shell is asked. A refusal is "ShellExecuteW: " and the system's
/// text for its error, without the target, which may carry a secret.
Status shellOpen(const std::string& target);

/// The environment entry that keeps the command processor (and every program that asks
/// `NeedCurrentDirectoryForExePathW`) from looking for a bare program name in its current
/// folder: it searches the folders of `Path` only.
inline constexpr std::string_view noCurrentFolderSearch = "NoDefaultCurrentDirectoryInExePath=1";

/// `cmd.exe /d /k "title Baulotse - {title} && {command}"`, with both texts inserted
/// unchanged: /d skips AutoRun commands, /k keeps the window open after the chain.
std::string consoleCommandLine(const std::string& title, const std::string& command);

/// The eleven-line PowerShell script of the folder picker. It reads the initial folder
/// from BAULOTSE_INITIAL_FOLDER and writes the chosen folder, UTF-8 without line end, to
/// standard output; nothing when the user cancelled.
extern const std::string_view folderPickerScript;

/// `script` as "-EncodedCommand" expects it: UTF-16LE bytes without byte-order mark, then
/// standard base64.
std::string encodePowerShellCommand(std::string_view script);

/// The arguments of the picker's PowerShell, after the program: "-NoProfile",
/// "-NonInteractive", "-STA", "-ExecutionPolicy", "Bypass", "-EncodedCommand" and the
/// encoded script.
std::vector<std::string> pickerArguments();

/// The environment of a console window: `environment` (this program's own when empty) with
/// every `Path` entry (any letter case) reduced by `winpath::buildSearchPath`, which drops
/// empty and relative folders, and `noCurrentFolderSearch` added last.
std::vector<std::string> consoleEnvironment(const std::vector<std::string>& environment);

} // namespace baulotse::win
