#pragma once
/// Small operating-system facilities the core needs, one implementation per OS
/// (os_posix.cpp, os_windows.cpp). All texts are UTF-8.

#include "base/error.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace baulotse::os {

/// The value of an environment variable; nothing when it is unset.
std::optional<std::string> getEnv(const std::string& name);

/// The whole environment of this process as name → value, in the order the OS gives it.
/// The name is the text before the first "=", so Windows' per-drive entries ("=C:=C:\\")
/// come with an empty name.
std::vector<std::pair<std::string, std::string>> environment();

/// The base folder for per-user configuration: `AppData` on Windows; `$XDG_CONFIG_HOME`,
/// else `$HOME/.config`, elsewhere. Fails when the variables are not set.
Result<std::string> configBaseFolder();

/// The user's home folder: `USERPROFILE` on Windows, `$HOME` elsewhere. Fails when unset.
Result<std::string> homeFolder();

/// Calendar parts of a moment in the local time zone.
struct LocalTime {
    int year, month, day, hour, minute, second;
};
LocalTime localTime(std::chrono::system_clock::time_point when);

/// Creates `dir` with all missing parents; new folders get owner-only permissions (0700)
/// where the file system honours them.
Status createPrivateDirectories(const std::filesystem::path& dir);

/// Opens `file` for appending, creating it with owner-only permissions (0600) when missing.
/// The stream is unbuffered-safe for whole-line writes; the caller closes it.
Result<std::FILE*> openAppendPrivate(const std::filesystem::path& file);

} // namespace baulotse::os
