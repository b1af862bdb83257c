#pragma once
/// The one runner for non-interactive calls of external tools ("git", "node", "gh").
///
/// A run finds the tool on the current search path, starts it hidden in a given working
/// folder with a fixed environment that turns off every prompt, bounds its time (300
/// seconds, and never longer than the caller's context) and the output it keeps, and
/// returns its standard output or an error the user can read.

#include "app/app.h"
#include "base/context.h"
#include "base/error.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace baulotse {

/// Output kept from a child's standard output and standard error.
inline constexpr std::size_t stdoutLimit = 4194304;
inline constexpr std::size_t stderrLimit = 65536;
/// The longest a single run may take.
inline constexpr std::chrono::seconds runTimeLimit{300};

/// The label of a tool key as the user knows it: "git" → "Git", "node" → "Node.js",
/// "gh" → "GitHub CLI", "vscode" → "Visual Studio Code"; any other key is returned as is.
std::string toolLabel(std::string_view tool);

/// An output collector with a byte limit. A write appends as much as still fits under the
/// limit (counting the bytes held and not yet read), drops the rest silently and always
/// reports the full length as written, so the writer never sees an error because of the
/// limit.
class limitedBuffer {
public:
    explicit limitedBuffer(std::size_t limit) : limit_(limit) {}

    /// Appends what fits; returns `data.size()`.
    std::size_t write(std::string_view data);
    /// Removes and returns up to `count` bytes from the front.
    std::string read(std::size_t count);
    /// The bytes held.
    [[nodiscard]] std::size_t size() const { return held_.size(); }
    [[nodiscard]] std::size_t limit() const { return limit_; }
    /// The bytes held as text.
    [[nodiscard]] const std::string& str() const { return held_; }
    /// Drops everything held.
    void reset() { held_.clear(); }

private:
    std::size_t limit_;
    std::string held_;
};

/// What a run gives back: the child's standard output, untouched, also when the run
/// failed; and the error when it did. The error is a user error when the tool is not
/// installed (nothing was started) and a command error for every failure of the child.
struct RunResult {
    std::string output;
    std::optional<Error> error;

    [[nodiscard]] bool ok() const { return !error; }
    /// The output on success, else the error (for callers that do not need the output of
    /// a failed run).
    [[nodiscard]] Result<std::string> result() const;
};

/// Runs `tool` ("git", "node" or "gh") with `arguments` in `folder` (empty: the program's
/// own current folder) and waits for it. The run ends when `ctx` ends or after 300
/// seconds, whichever comes first: the child is then terminated and the run fails like any
/// other non-zero exit. Standard output keeps at most 4 MiB and standard error 64 KiB; the
/// excess is dropped. On success standard error is dropped.
RunResult run(App& app, const Context& ctx, const std::string& folder, std::string_view tool,
              const std::vector<std::string>& arguments);

/// `run` with `input` as the child's standard input, handed over through a private
/// temporary file that is removed after the run.
RunResult runWithInput(App& app, const Context& ctx, const std::string& folder,
                       std::string_view tool, const std::vector<std::string>& arguments,
                       std::string_view input);

/// `run` with the tool "git", the output with white space removed at both ends (on
/// success and on failure alike). Callers that need the exact bytes call `run`.
RunResult git(App& app, const Context& ctx, const std::string& folder,
              const std::vector<std::string>& arguments);

/// Which environment `commandEnv` builds.
enum class EnvMode {
    strict,  ///< for hidden runner children: no inherited GIT_* entries, prompts off
    lenient, ///< for visible console windows: inherited entries kept, only PATH replaced
};

/// The folder that Git is told to take its hooks from: an empty folder of the program's own
/// ("git-hooks" in the configuration folder), so that no hook of a repository ever runs.
std::string gitHooksFolder(const App& app);

/// The Git settings every hidden run carries in its environment ("GIT_CONFIG_COUNT",
/// "GIT_CONFIG_KEY_n", "GIT_CONFIG_VALUE_n"), which Git reads after every configuration
/// file: hooks from `gitHooksFolder`, no file-system monitor, no signing program for commits,
/// tags or pushes, no signature checks in logs, and no "ext::" transport. Creates the hooks folder
/// when it is missing.
std::vector<std::string> gitSealEntries(const App& app);

/// The environment of a child as "name=value" entries, one per name: this program's own
/// environment in the system's order without any PATH entry (in any letter case) and,
/// when strict, without entries whose name begins with "GIT_" (in any letter case); when
/// strict, then `gitSealEntries`; then "PATH=" + the platform's search path; when strict, then
/// "GIT_TERMINAL_PROMPT=0", "GCM_INTERACTIVE=never", "GH_PROMPT_DISABLED=1",
/// "GH_NO_UPDATE_NOTIFIER=1", "GH_SPINNER_DISABLED=1" and "NO_COLOR=1". Of entries whose names
/// differ only in letter case the last one wins and stays at its place, so the fixed entries always
/// win.
std::vector<std::string> commandEnv(App& app, EnvMode mode);

/// `entries` with one entry per name: names compared without regard to ASCII letter case,
/// the last entry of a name kept at its own position. A name is the text before the first
/// "=" that is not the entry's first character (Windows keeps per-drive folders in entries
/// such as "=C:=C:\work").
std::vector<std::string> dedupEnvironment(const std::vector<std::string>& entries);

/// "exit status N" for codes below 65,536, else "0x" and the code in lower-case hex.
std::string exitText(std::uint32_t code);

/// The text of a command error: `output` trimmed at both ends and, when longer than 1,200
/// bytes, cut to its last 1,200 bytes behind "…"; then "<label> meldet: <text>", or
/// "<label> ist fehlgeschlagen (<cause>)" when nothing is left of the output.
std::string commandErrorText(std::string_view label, std::string_view cause,
                             std::string_view output);

} // namespace baulotse
