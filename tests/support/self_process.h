#pragma once
/// What a test program knows about itself, for tests that re-run their own program as a
/// child process: `selfPath()` to start it, `selfArguments()` to see (even before `main`,
/// from a static initialiser) whether it was started as a child, and the small OS calls
/// such a child needs. One implementation per OS (self_process_posix.cpp,
/// self_process_windows.cpp).

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace baulotse::testing {

/// The full path of the running program file.
std::string selfPath();

/// The program's command-line arguments as UTF-8, the program itself first; works before
/// `main` runs. On Windows they are split from the command line by the system's rules.
std::vector<std::string> selfArguments();

/// Sets an environment variable of this process, or removes it when `value` is nothing.
void setEnvironment(const std::string& name, const std::optional<std::string>& value);

/// The standard streams a child writes to.
enum class Stream { out = 1, err = 2 };

/// Writes `bytes` to a standard stream exactly, without any line-end translation.
void writeStream(Stream stream, std::string_view bytes);

/// Ends the process at once with `code`, skipping static destructors.
[[noreturn]] void exitNow(int code);

/// Sleeps for `milliseconds`.
void sleepMilliseconds(int milliseconds);

} // namespace baulotse::testing
