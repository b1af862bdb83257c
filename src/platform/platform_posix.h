#pragma once
/// The POSIX desktop layer's parts that the window host shares and tests reach directly.
/// Include only from *_posix.cpp files and POSIX tests.

#include "platform/platform.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace baulotse::posix {

/// The desktop on a Linux machine, through the programs a desktop has, each found on the
/// search path when it is needed:
///  - links and folders: `xdg-open`;
///  - console windows: `x-terminal-emulator`, else `xterm` (both take `-T title -e program
///    arguments...`), running the chain with `sh -c` and then an interactive shell, so the
///    window stays open until the user closes it;
///  - the folder picker: `zenity --file-selection --directory`;
///  - the editor: `code`.
/// Every program that should outlive the call is started detached (a session of its own,
/// standard handles on /dev/null) and reaped by a background waiter: `xdg-open` without a
/// desktop environment waits for the handler it starts, so waiting for it would block.
class PosixPlatform final : public Platform {
public:
    /// The first executable `name` (no extension) in the search path's folders.
    std::optional<std::string> findTool(const std::string& name) const override;
    /// `code` on the search path.
    std::optional<std::string> findVSCode() const override;
    /// Starts `program folder` detached, with this program's environment and folder.
    Status launchVSCode(const std::string& program, const std::string& folder) const override;
    Status restartProgram(const std::string& program) const override;
    /// Starts the terminal emulator detached in `folder` with `consoleEnvironment(
    /// environment)`. Error when neither terminal emulator is on the search path or it
    /// cannot start.
    Status openConsole(const std::string& folder, const std::string& title,
                       const ConsoleChain& chain,
                       const std::vector<std::string>& environment) const override;
    /// `xdg-open folder`, detached.
    Status openFolder(const std::string& folder) const override;
    /// `xdg-open address`, detached.
    Status openURL(const std::string& address) const override;
    /// Runs zenity and waits for it. Without a display, without zenity or when zenity
    /// fails: the user error "Die Ordnerauswahl konnte nicht geöffnet werden.". Exit 1 is a
    /// cancel (empty text). Otherwise the answer less its one closing line feed must be an
    /// absolute path, else the technical error "invalid folder selection".
    Result<std::string> pickFolder(const std::string& initial) const override;
    /// Nothing to do: a child process on POSIX has no window of its own to hide.
    void prepare(ProcessSpec& child) const override;
    /// `searchPathFrom` of this program's `PATH`.
    std::string searchPath() const override;
};

/// The search-path rule on POSIX over a `PATH` value: the ":"-separated entries that are
/// absolute, each once (compared in normal form, without a trailing "/"), in the form met
/// first, joined with ":".
std::string searchPathFrom(std::string_view pathVariable);

/// The environment of a console window: `environment` (this program's own when empty) with
/// one entry per name, a later entry replacing an earlier one, and its `PATH` reduced by
/// `searchPathFrom`. The shell finds a bare program name on `PATH` only; an empty or
/// relative entry there would make it look in the project folder.
std::vector<std::string> consoleEnvironment(const std::vector<std::string>& environment);

/// The first regular file named `name` with execute permission in the folders of
/// `searchPath` (links followed); nothing when none has one or `name` holds a "/".
std::optional<std::string> findExecutable(std::string_view searchPath, const std::string& name);

/// True when a display server accepts a connection: `WAYLAND_DISPLAY` (a socket path, or a
/// name in `XDG_RUNTIME_DIR`) or `DISPLAY` (":N" the local X socket, "host:N" TCP port
/// 6000 + N).
bool displayAvailable();

/// `entries` ("name=value") with one entry per name: a later entry replaces an earlier
/// one, which keeps its position.
std::vector<std::string> mergeEnvironment(const std::vector<std::string>& entries);

} // namespace baulotse::posix
