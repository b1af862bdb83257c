#pragma once
/// The program's log: English lines "YYYY/MM/DD HH:MM:SS message" in "baulotse.log".
///
/// Until `setupLog` has opened the file, and when it could not, lines go to standard error.
/// Writing is safe from any thread; each line is written whole.

#include <filesystem>
#include <string_view>

namespace baulotse {

/// Rotates "baulotse.log" in `configDir` to "baulotse.log.old" when it is larger than
/// 1 MiB, then opens it for appending (created with owner-only permissions). Never fails:
/// a failed rotation is ignored, a failed open leaves logging on standard error.
void setupLog(const std::filesystem::path& configDir);

/// Writes one line with the local date and time in front; a line end is added when
/// `message` has none.
void logLine(std::string_view message);

/// Formats a log line's prefix for the given local time parts (exposed for tests).
std::string logPrefix(int year, int month, int day, int hour, int minute, int second);

} // namespace baulotse
