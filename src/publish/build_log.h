#pragma once
/// Why a build failed: the log lines of a run's failed steps, read with the GitHub CLI,
/// trimmed to what a person can read, and one sentence on what to do next.

#include "app/app.h"
#include "base/context.h"
#include "base/error.h"
#include "server/records.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace baulotse {

/// How much of a failed run's log is kept.
inline constexpr std::size_t logStepsKept = 3;        ///< the first steps, in output order
inline constexpr std::size_t logLinesKept = 40;       ///< the last lines of each step
inline constexpr std::size_t logLineCodePoints = 500; ///< longer lines are cut behind "…"

/// The failed steps of the GitHub CLI's "run view --log-failed" output. Each line of that
/// output is "JOB<TAB>STEP<TAB>TEXT"; a line without two tabs continues the step before it
/// (and is dropped when there is none). Steps are told apart by job and name and kept in the
/// order they first appear, at most `logStepsKept` of them, each with its last
/// `logLinesKept` lines. Of each kept line's text a byte order mark and then a time stamp
/// ("2026-12-15T10:11:12.1234567Z" and one blank) at its start, every terminal control
/// sequence ("ESC [" up to its final byte) and a final carriage return are removed, invalid
/// UTF-8 becomes U+FFFD, and a text of more than `logLineCodePoints` code points is cut to
/// that many, followed by "…". Empty output gives no steps.
std::vector<failedStep> parseFailedLog(std::string_view output);

/// One German sentence on what to do, chosen by the name of the first failed step: the
/// template's checks ("Pruefen und bauen" or any step that runs npm) point to „Prüfen &
/// bauen“, the image steps to the operator (named by `operatorEmail` when it is not empty),
/// any other step to „In VS Code öffnen“; no failed step says that none was reported.
std::string buildAdvice(const std::vector<failedStep>& failed, std::string_view operatorEmail);

/// The failed steps of run `id` of the repository of `folder` (`publishedRepo`, whose error
/// is returned) and the advice for them, naming the operator's address of the cached
/// manifest. The GitHub CLI's error is returned unchanged.
Result<buildLog> failedBuildLog(App& app, const Context& ctx, const std::string& folder,
                                std::int64_t id);

} // namespace baulotse
