#pragma once
/// Hidden child processes with captured output (process_posix.cpp, process_windows.cpp).
///
/// The child is started by the full path in its `ProcessSpec`, never through a shell and
/// never looked up again by the system. Its standard input is the file the spec names, else
/// the null device; its standard output and standard error are pipes that two reader threads
/// drain concurrently into two sinks while the child runs, so a child never blocks on a full
/// pipe. The child
/// receives exactly the environment entries of the spec and no handle or descriptor of
/// this process other than its three standard ones.

#include "base/error.h"
#include "platform/platform.h"

#include <cstdint>
#include <functional>
#include <stop_token>
#include <string_view>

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
};

/// Starts `spec`, feeds its standard output to `out` and its standard error to `err`, and
/// waits until the child has ended and both pipes are read to their end.
///
/// When `stop` fires first, the child (on POSIX its process group, on Windows its job, so
/// that tools it started end too) is terminated at once with exit code 1; what it had
/// written is still read, and the wait does not hang on pipes that another process holds.
///
/// Fails only when the child cannot be started; the error's message is the system's
/// message about the program file (or about the working folder when that is the cause).
Result<ProcessExit> runProcess(const ProcessSpec& spec, const OutputSink& out,
                               const OutputSink& err, std::stop_token stop);

} // namespace baulotse
