/*
 * Implements the os.h facilities with POSIX calls. Environment reads go through getenv and the
 * environ array. The config and home folders come from XDG_CONFIG_HOME and HOME, and local time
 * uses the reentrant localtime_r. Private folders are made with mode 0700 and append files with
 * mode 0600, so the process umask can only narrow them. Failures come back as Error values that
 * carry the errno of the call that failed.
 */
#include "platform/os.h"

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// The process environment array: "name=value" texts ending at a null pointer.
extern char** environ;

namespace baulotse::os {

std::optional<std::string> getEnv(const std::string& name) {
    const char* value = std::getenv(name.c_str());
    if (value == nullptr) {
        return std::nullopt;
    }
    return std::string(value);
}

std::vector<std::pair<std::string, std::string>> environment() {
    std::vector<std::pair<std::string, std::string>> out;
    // Stops at the ending null entry; the check on environ itself covers a process that has no
    // environment array.
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        std::string_view text(*entry);
        size_t eq = text.find('=');
        // An entry without "=" is skipped rather than taken as a name with an empty value.
        if (eq == std::string_view::npos) {
            continue;
        }
        out.emplace_back(std::string(text.substr(0, eq)), std::string(text.substr(eq + 1)));
    }
    return out;
}

Result<std::string> configBaseFolder() {
    auto config = getEnv("XDG_CONFIG_HOME");
    // An empty or relative XDG_CONFIG_HOME is ignored: XDG_CONFIG_HOME=config with HOME=/home/a
    // gives /home/a/.config.
    if (config && !config->empty() && config->front() == '/') {
        return *config;
    }
    auto home = getEnv("HOME");
    if (!home || home->empty()) {
        return fail(Error::technical("neither $XDG_CONFIG_HOME nor $HOME are defined"));
    }
    return *home + "/.config";
}

Result<std::string> homeFolder() {
    auto home = getEnv("HOME");
    if (!home || home->empty()) {
        return fail(Error::technical("$HOME is not defined"));
    }
    return *home;
}

LocalTime localTime(std::chrono::system_clock::time_point when) {
    std::time_t t = std::chrono::system_clock::to_time_t(when);
    std::tm tm{};
    // tm_year counts years since 1900 and tm_mon runs 0 to 11, so the result adds 1900 and 1.
    localtime_r(&t, &tm);
    return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

Status createPrivateDirectories(const std::filesystem::path& dir) {
    std::error_code ec;
    std::filesystem::path partial;
    // Makes each prefix of the path in turn, so only folders created here get 0700; folders that
    // already exist keep their permissions.
    for (const auto& piece : dir) {
        partial /= piece;
        // Skips the root, which cannot be made; an absolute /a/b tries /a and then /a/b.
        if (partial == partial.root_path() || partial.empty()) {
            continue;
        }
        // EEXIST is accepted even when the existing entry is a file; a file in the middle makes
        // the next mkdir fail, and the check after the loop catches the last one.
        if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) {
            return fail(Error::system("mkdir " + partial.string(),
                                      std::error_code(errno, std::generic_category())));
        }
    }
    // Because of the EEXIST allowance, the final path may exist as a non-folder; that case is
    // reported as not_a_directory.
    if (!std::filesystem::is_directory(dir, ec)) {
        return fail(Error::system("mkdir " + dir.string(),
                                  std::make_error_code(std::errc::not_a_directory)));
    }
    return {};
}

Result<std::FILE*> openAppendPrivate(const std::filesystem::path& file) {
    // O_CLOEXEC keeps the descriptor out of child processes; mode 0600 applies only when the file
    // is created, and an existing file keeps its permissions.
    int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        return fail(Error::system("open " + file.string(),
                                  std::error_code(errno, std::generic_category())));
    }
    std::FILE* stream = ::fdopen(fd, "a");
    if (stream == nullptr) {
        // errno is saved first because close may overwrite it.
        int saved = errno;
        ::close(fd);
        return fail(Error::system("fdopen " + file.string(),
                                  std::error_code(saved, std::generic_category())));
    }
    return stream;
}

} // namespace baulotse::os
