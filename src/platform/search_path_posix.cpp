// The search path and finding programs on it on the POSIX desktop.

#include "platform/os.h"
#include "platform/platform_posix.h"

#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_set>

namespace baulotse::posix {

// Keeps only absolute entries and drops later duplicates, compared after lexical normalisation
// without trailing slashes, while writing each kept entry as given; for example
// "/usr/bin::rel:/usr//bin/:/bin" yields "/usr/bin:/bin". An empty variable yields an empty
// string.
std::string searchPathFrom(std::string_view pathVariable) {
    std::string out;
    std::unordered_set<std::string> seen;
    size_t pos = 0;
    // The "<=" lets the entry after the final colon be read; a trailing colon gives an empty
    // entry, which is skipped.
    while (pos <= pathVariable.size()) {
        size_t end = pathVariable.find(':', pos);
        if (end == std::string_view::npos) {
            end = pathVariable.size();
        }
        std::string_view entry = pathVariable.substr(pos, end - pos);
        pos = end + 1;
        if (entry.empty() || entry.front() != '/') {
            continue;
        }
        std::string normal = std::filesystem::path(entry).lexically_normal().string();
        while (normal.size() > 1 && normal.back() == '/') {
            normal.pop_back();
        }
        if (!seen.insert(normal).second) {
            continue;
        }
        if (!out.empty()) {
            out += ':';
        }
        out += entry;
    }
    return out;
}

// Refuses an empty name or one holding a slash or NUL, then returns the first folder of the path,
// in order, where the name is a regular file this process may execute; relative and empty entries
// are skipped.
std::optional<std::string> findExecutable(std::string_view searchPath, const std::string& name) {
    if (name.empty() || name.find('/') != std::string::npos ||
        name.find('\0') != std::string::npos) {
        return std::nullopt;
    }
    size_t pos = 0;
    while (pos <= searchPath.size()) {
        size_t end = searchPath.find(':', pos);
        if (end == std::string_view::npos) {
            end = searchPath.size();
        }
        std::string folder(searchPath.substr(pos, end - pos));
        pos = end + 1;
        if (folder.empty() || folder.front() != '/') {
            continue;
        }
        // Avoids a doubled slash when the folder already ends with one.
        std::string candidate = folder + (folder.back() == '/' ? "" : "/") + name;
        struct stat info {};
        if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
            ::access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
    }
    return std::nullopt;
}

std::string PosixPlatform::searchPath() const {
    return searchPathFrom(os::getEnv("PATH").value_or(""));
}

std::optional<std::string> PosixPlatform::findTool(const std::string& name) const {
    return findExecutable(searchPath(), name);
}

std::optional<std::string> PosixPlatform::findVSCode() const {
    return findTool("code");
}

} // namespace baulotse::posix
