#pragma once
/// Starting programs: the one launcher of each system (process_posix.cpp,
/// process_windows.cpp). Every program this one starts goes through it, in one of three ways:
///  - `runProcess`: a hidden child whose output is captured, ended when its stop token
///    fires (the command runner with its deadline; the folder picker, which has none);
///  - `startDetached`: a desktop program or a new console window that outlives the call
///    and is reaped by a background waiter;
///  - `runUntilEnded`: a program waited for without capturing anything (the app window's
///    browser, which lives as long as its window).
///
/// Whatever the way, the program is started by the full path given, never through a shell
/// and never looked up again by the system; a NUL character in the program, an argument,
/// the working folder, the input file or an environment entry is refused before anything
/// starts, as it would cut the text short; the environment holds one entry per name, a
/// later entry replacing an earlier one (on Windows in any letter case); and the child
/// receives no handle or descriptor of this program other than its standard ones.
/// A start that fails names the program file ("<program>: <the system's text>"), or the
/// working folder when that is the cause ("working folder <folder>: <the system's text>").

#include "base/error.h"
#include "platform/platform.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace baulotse {

/// Receives one chunk of a child's output. Called from a reader thread; the chunks of one
/// stream arrive in order, one at a time.
using OutputSink = std::function<void(std::string_view chunk)>;

/// How a started child ended.
struct ProcessExit {
    /// The exit code: 32-bit unsigned on Windows. On POSIX a child ended by a signal reports
    /// 128 + the signal number, except when `stop` ended it: then, as on Windows, 1.
    std::uint32_t code = 0;
    /// True when the stop token ended the child (or, after its exit, stopped the wait for
    /// output that a process it started still held open).
    bool stopped = false;
    /// POSIX: the signal that ended the child; 0 when it exited (and always on Windows).
    int signal = 0;
};

/// Starts `spec` hidden, feeds its standard output to `out` and its standard error to
/// `err`, and waits until the child has ended and both pipes are read to their end. Its
/// standard input is the file `spec.input` names, else the null device. Two reader threads
/// drain the pipes while the child runs, so a child never blocks on a full pipe.
///
/// When `stop` fires first, the child (on POSIX its process group, on Windows its job, so
/// that tools it started end too) is terminated at once with exit code 1; what it had
/// written is still read, and the wait does not hang on pipes that another process holds.
/// A default-constructed token never fires: the wait then has no limit.
///
/// Fails only when the child cannot be started.
Result<ProcessExit> runProcess(const ProcessSpec& spec, const OutputSink& out,
                               const OutputSink& err, std::stop_token stop);

/// A desktop program to start.
struct Launch {
    std::string program;                ///< full path
    std::vector<std::string> arguments; ///< not including the program
    std::string folder = {};            ///< working folder; empty: this program's own
    /// "name=value" entries; nothing: this program's own environment.
    std::optional<std::vector<std::string>> environment = std::nullopt;
    /// Windows: the whole command line as given, for a program that reads it by rules of
    /// its own (the command processor); empty: built from program and arguments. Unused on
    /// POSIX, where a program receives its arguments one by one.
    std::string commandLine = {};
};

/// Where a detached program shows itself.
enum class Window {
    /// In windows of its own making, if any (editor, file manager, browser; on POSIX also
    /// the terminal emulator, whose window is the console).
    own,
    /// Windows: in a new console window, which the command processor it runs gets.
    console,
};

/// Starts `launch` detached and returns at once; a background waiter reaps it when it ends.
/// Its standard handles are the null device (Windows: none at all); on POSIX it runs in a
/// session of its own, so that it outlives this program's terminal.
Status startDetached(const Launch& launch, Window window = Window::own);

/// Starts `launch` with its standard handles as `startDetached` gives them, but in this
/// program's session, and waits without time limit until it has ended.
Result<ProcessExit> runUntilEnded(const Launch& launch);

/// This program's environment as "name=value" entries, Windows' per-drive "=C:=..." ones
/// included.
std::vector<std::string> ownEnvironment();

/// A refusal of the texts of `spec` that hold a NUL character; success otherwise. Both
/// launchers check every start with it.
Status refuseNul(const ProcessSpec& spec);

} // namespace baulotse
