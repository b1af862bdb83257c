/*
 * Implements the os.h facilities with Win32 wide-character calls, converting between UTF-8 and
 * UTF-16 through win32::wide and narrow. Environment reads use GetEnvironmentVariableW and the
 * process environment block. The config and home folders come from AppData and USERPROFILE, and
 * local time uses localtime_s. New folders rely on the access inherited from their parent, and the
 * append file is opened in binary mode.
 */
#include "base/text.h"
#include "platform/os.h"
#include "platform/win32.h"

#include <ctime>
#include <windows.h>

namespace baulotse::os {

using win32::narrow;
using win32::wide;

std::optional<std::string> getEnv(const std::string& name) {
    std::wstring wname = wide(name);
    DWORD size = GetEnvironmentVariableW(wname.c_str(), nullptr, 0);
    // A zero result means unset only when the error is ERROR_ENVVAR_NOT_FOUND; any other zero
    // result is returned as an empty value.
    if (size == 0) {
        if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) {
            return std::nullopt;
        }
        return std::string();
    }
    // The size from the first call includes the ending null; the second call returns the length
    // without it, so the resize drops that null.
    std::wstring value(size, L'\0');
    DWORD got = GetEnvironmentVariableW(wname.c_str(), value.data(), size);
    value.resize(got);
    return narrow(value);
}

std::vector<std::pair<std::string, std::string>> environment() {
    std::vector<std::pair<std::string, std::string>> out;
    wchar_t* block = GetEnvironmentStringsW();
    if (block == nullptr) {
        return out;
    }
    // The block is a run of null-terminated entries closed by an empty one; each step skips an
    // entry and its null.
    for (const wchar_t* entry = block; *entry != L'\0'; entry += wcslen(entry) + 1) {
        std::wstring_view text(entry);
        // The per-drive entries such as "=C:=C:\dir" have an empty name: the name is the
        // text before the first "=", as everywhere else.
        size_t eq = text.find(L'=');
        if (eq == std::wstring_view::npos) {
            continue;
        }
        out.emplace_back(narrow(text.substr(0, eq)), narrow(text.substr(eq + 1)));
    }
    // Freed only after every entry has been copied into the output strings.
    FreeEnvironmentStringsW(block);
    return out;
}

Result<std::string> configBaseFolder() {
    auto dir = getEnv("AppData");
    if (!dir || dir->empty()) {
        return fail(Error::technical("%AppData% is not defined"));
    }
    return *dir;
}

Result<std::string> homeFolder() {
    auto dir = getEnv("USERPROFILE");
    if (!dir || dir->empty()) {
        return fail(Error::technical("%USERPROFILE% is not defined"));
    }
    return *dir;
}

LocalTime localTime(std::chrono::system_clock::time_point when) {
    std::time_t t = std::chrono::system_clock::to_time_t(when);
    std::tm tm{};
    localtime_s(&tm, &t);
    return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

Status createPrivateDirectories(const std::filesystem::path& dir) {
    // Folders below the user's profile inherit owner-only access already.
    std::error_code ec;
    // create_directories makes all missing parents and does not fail when the folder already
    // exists.
    std::filesystem::create_directories(dir, ec);
    if (ec) {
        return fail(Error::system("mkdir " + fromPath(dir), ec));
    }
    return {};
}

Result<std::FILE*> openAppendPrivate(const std::filesystem::path& file) {
    // Mode "b" stops the C runtime from turning line feeds into CR LF; mode "a" creates a missing
    // file and puts every write at its end.
    std::FILE* stream = _wfopen(file.c_str(), L"ab");
    if (stream == nullptr) {
        return fail(Error::system("open " + fromPath(file),
                                  std::error_code(errno, std::generic_category())));
    }
    return stream;
}

} // namespace baulotse::os
