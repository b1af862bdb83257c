#pragma once
/// The desktop as the program reaches it: locating tools, hidden child processes, opening
/// links and folders, console windows, the folder picker and the editor.
///
/// One implementation per OS, a file per concern (desktop_, console_, folder_picker_ and
/// search_path_ with posix or windows); `nativePlatform()` returns the one this program was
/// built with. Implementations hold no state: every operation may run on several tasks at once.

#include "base/error.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace baulotse {

/// A child process as the command runner describes it before starting it.
struct ProcessSpec {
    std::string program;                  ///< full path of the program file
    std::vector<std::string> arguments;   ///< not including the program
    std::string folder;                   ///< working folder; empty: the program's own
    std::vector<std::string> environment; ///< "name=value" entries, one per name
    // Set by `Platform::prepare`; meaningful on Windows only.
    std::uint32_t creationFlags = 0; ///< process creation flags
    bool hideWindow = false;         ///< start-up info selects SW_HIDE
    /// A file whose content is the standard input; empty: the null device.
    std::string input = {};
};

/// One step of a console command chain.
struct ConsoleStep {
    enum class Kind { run, echo };
    Kind kind = Kind::run;
    std::vector<std::string> words; ///< run: the command and its arguments (fixed texts)
    std::string text;               ///< echo: the line to print; empty prints an empty line
};

/// A chain of steps run one after the other in a console window, each only if the one
/// before it succeeded. Only fixed texts of the program go into a chain, never request text.
struct ConsoleChain {
    std::vector<ConsoleStep> steps;

    static ConsoleStep run(std::vector<std::string> words) {
        return {.kind = ConsoleStep::Kind::run, .words = std::move(words), .text = {}};
    }
    static ConsoleStep echo(std::string text = {}) {
        return {.kind = ConsoleStep::Kind::echo, .words = {}, .text = std::move(text)};
    }
};

/// The chain as a Windows command processor line: steps joined by " && ", a run step's
/// words joined by blanks, an echo step as "echo TEXT" or "echo." for an empty line.
std::string renderForCmd(const ConsoleChain& chain);

/// The chain as a POSIX shell line: steps joined by " && ", a run step's words each
/// single-quoted (the shell hands them over unchanged), an echo step as
/// "printf '%s\n' 'TEXT'" or "echo" for an empty line.
std::string renderForSh(const ConsoleChain& chain);

/// The desktop operations.
class Platform {
public:
    virtual ~Platform() = default;

    /// The full path of the program file of `name` (without extension) on the search path;
    /// nothing when it is not installed. A found path is absolute and names an existing file.
    virtual std::optional<std::string> findTool(const std::string& name) const = 0;

    /// The full path of the editor's program file; nothing when it is not installed.
    virtual std::optional<std::string> findVSCode() const = 0;

    /// Starts the editor on `folder`; returns without waiting for it to end.
    virtual Status launchVSCode(const std::string& program, const std::string& folder) const = 0;

    /// Starts `program` detached with the command line this process was started with (the
    /// program file of the same name, after an update has replaced it); returns at once.
    virtual Status restartProgram(const std::string& program) const = 0;

    /// Opens a new visible console window titled "Baulotse - {title}" that runs `chain` in
    /// `folder` with `environment` ("name=value" entries; a later entry of a name replaces
    /// an earlier one; an empty list gives this program's own environment) and stays open
    /// afterwards, whatever the chain's outcome. A bare program name in a run step is looked
    /// up on that environment's search path only, never in `folder`, which may hold files of
    /// any origin. Returns as soon as the window has started; a background waiter releases
    /// the process when it ends.
    virtual Status openConsole(const std::string& folder, const std::string& title,
                               const ConsoleChain& chain,
                               const std::vector<std::string>& environment) const = 0;

    /// Shows `folder` in the file manager; returns at once.
    virtual Status openFolder(const std::string& folder) const = 0;

    /// Hands `address` to the default handler of its scheme (browser, mail program);
    /// returns at once.
    virtual Status openURL(const std::string& address) const = 0;

    /// A modal folder dialog starting in `initial` (when that is an existing folder).
    /// Returns only when the user has closed it, without time limit: the chosen absolute
    /// folder, or an empty text when the user cancelled. The dialog that cannot open gives
    /// the user error "Die Ordnerauswahl konnte nicht geöffnet werden."; an answer that is
    /// not an absolute path the technical error "invalid folder selection".
    virtual Result<std::string> pickFolder(const std::string& initial) const = 0;

    /// Makes `child` run without any visible window.
    virtual void prepare(ProcessSpec& child) const = 0;

    /// The search path, rebuilt on every call: absolute folders separated by the OS's list
    /// separator, without duplicates.
    virtual std::string searchPath() const = 0;
};

/// The implementation for the OS this program was built for; lives for the whole process.
const Platform& nativePlatform();

} // namespace baulotse
