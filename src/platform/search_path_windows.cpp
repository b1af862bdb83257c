// The search path and finding programs on Windows, from the registry, the environment and
// the installation folders.

#include "base/text.h"
#include "platform/os.h"
#include "platform/platform_windows.h"
#include "platform/win32.h"
#include "platform/win_paths.h"

namespace baulotse {

namespace win {

namespace {

using win32::narrow;
using win32::wideText;

struct StringValue {
    DWORD type = REG_NONE;
    std::wstring text;
};

// Returns only REG_SZ or REG_EXPAND_SZ values, with trailing NUL characters removed; any other
// type, a missing key or value, a name that cannot be converted, or four reads in a row that find
// the value grown, gives no value.
std::optional<StringValue> readStringValue(HKEY root, const std::string& keyPath,
                                           const std::string& name) {
    Result<std::wstring> wideKey = wideText(keyPath);
    Result<std::wstring> wideName = wideText(name);
    if (!wideKey || !wideName) {
        return std::nullopt;
    }
    HKEY opened = nullptr;
    if (RegOpenKeyExW(root, wideKey->c_str(), 0, KEY_QUERY_VALUE, &opened) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    win32::Key key(opened);
    // The value may grow between the size query and the read; try again then.
    for (int attempt = 0; attempt < 4; ++attempt) {
        DWORD type = REG_NONE;
        DWORD size = 0;
        LONG rc = RegQueryValueExW(key.get(), wideName->c_str(), nullptr, &type, nullptr, &size);
        if (rc != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) {
            return std::nullopt;
        }
        // One wide character more than the reported size, so a value stored without a terminating
        // NUL or with an odd byte count still fits.
        std::wstring buffer(size / sizeof(wchar_t) + 1, L'\0');
        DWORD got = static_cast<DWORD>(buffer.size() * sizeof(wchar_t));
        rc = RegQueryValueExW(key.get(), wideName->c_str(), nullptr, &type,
                              reinterpret_cast<BYTE*>(buffer.data()), &got);
        if (rc == ERROR_MORE_DATA) {
            continue;
        }
        if (rc != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) {
            return std::nullopt;
        }
        // Integer division drops an odd trailing byte.
        buffer.resize(got / sizeof(wchar_t));
        // Stored strings usually, but not always, end with NUL characters.
        while (!buffer.empty() && buffer.back() == L'\0') {
            buffer.pop_back();
        }
        return StringValue{type, std::move(buffer)};
    }
    return std::nullopt;
}

// Expands %NAME% references against this process's environment; on any failure the text comes back
// unexpanded.
std::wstring expandReferences(const std::wstring& text) {
    DWORD needed = ExpandEnvironmentStringsW(text.c_str(), nullptr, 0);
    if (needed == 0) {
        return text;
    }
    std::wstring expanded(needed, L'\0');
    DWORD got = ExpandEnvironmentStringsW(text.c_str(), expanded.data(), needed);
    // Both counts include the terminating NUL, hence the resize to one less; a result longer than
    // the buffer means the environment changed between the two calls.
    if (got == 0 || got > needed) {
        return text;
    }
    expanded.resize(got - 1);
    return expanded;
}

enum class Links { follow, examineItself };
enum class Kind { missing, file, folder };

/// What `path` is; anything that cannot be examined counts as missing.
Kind examine(const std::string& path, Links links) {
    Result<std::wstring> name = wideText(path);
    if (!name) {
        return Kind::missing;
    }
    if (links == Links::examineItself) {
        // The attributes of a reparse point itself: an application execution alias (which
        // cannot be opened) is a file here, a junction a folder.
        DWORD attributes = GetFileAttributesW(name->c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES) {
            return Kind::missing;
        }
        return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? Kind::folder : Kind::file;
    }
    // Opening with no access rights and backup semantics works for folders too and follows reparse
    // points, so a link whose target is gone counts as missing.
    HANDLE handle =
        CreateFileW(name->c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return Kind::missing;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    BOOL ok = GetFileInformationByHandle(handle, &info);
    CloseHandle(handle);
    if (!ok) {
        return Kind::missing;
    }
    return (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? Kind::folder : Kind::file;
}

std::string envOrEmpty(const char* name) {
    return os::getEnv(name).value_or("");
}

} // namespace

std::optional<std::string> registryString(HKEY root, const std::string& keyPath,
                                          const std::string& name) {
    std::optional<StringValue> value = readStringValue(root, keyPath, name);
    if (!value) {
        return std::nullopt;
    }
    return narrow(value->text);
}

// Reads the "Path" value of the key, expanding references only when it is stored as REG_EXPAND_SZ;
// an unreadable value gives an empty string.
std::string registryPath(HKEY root, const std::string& keyPath) {
    std::optional<StringValue> value = readStringValue(root, keyPath, "Path");
    if (!value) {
        return {};
    }
    if (value->type == REG_EXPAND_SZ) {
        return narrow(expandReferences(value->text));
    }
    return narrow(value->text);
}

// Builds a path under System32 of the Windows folder, taking "C:\Windows" when SystemRoot is unset
// or relative; with pieces {"cmd.exe"} and SystemRoot "D:\Win" the joined parts are "D:\Win",
// "System32", "cmd.exe".
std::string systemExecutable(const std::vector<std::string_view>& pieces) {
    std::string windows = envOrEmpty("SystemRoot");
    if (windows.empty() || !winpath::isAbsolute(windows)) {
        windows = "C:\\Windows";
    }
    std::vector<std::string_view> all{windows, "System32"};
    all.insert(all.end(), pieces.begin(), pieces.end());
    return winpath::join(all);
}

// The machine and user registry paths come before this process's PATH, followed by fixed
// installation folders, and the list is read afresh on every call.
std::string WindowsPlatform::searchPath() const {
    const std::string programFiles = envOrEmpty("ProgramFiles");
    const std::string localAppData = envOrEmpty("LOCALAPPDATA");
    // An unset variable leaves a relative folder, which the search-path rule drops.
    return winpath::buildSearchPath({
        registryPath(HKEY_LOCAL_MACHINE,
                     "SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment"),
        registryPath(HKEY_CURRENT_USER, "Environment"),
        envOrEmpty("PATH"),
        winpath::join({programFiles, "Git", "cmd"}),
        winpath::join({programFiles, "GitHub CLI"}),
        winpath::join({programFiles, "nodejs"}),
        winpath::join({localAppData, "Microsoft", "WindowsApps"}),
    });
}

std::optional<std::string> WindowsPlatform::findTool(const std::string& name) const {
    // The explicit length of four makes the NUL character one of the refused characters, along
    // with both slashes and the colon, so only a bare file name is looked up.
    if (name.empty() || name.find_first_of("\\/:\0", 0, 4) != std::string::npos) {
        return std::nullopt;
    }
    for (const std::string& folder : winpath::splitList(searchPath())) {
        // Only ".exe" is tried; the reparse point itself is examined so that execution aliases in
        // WindowsApps, which cannot be opened, are found.
        std::string candidate = winpath::join({folder, name + ".exe"});
        if (examine(candidate, Links::examineItself) == Kind::file) {
            return candidate;
        }
    }
    return std::nullopt;
}

std::optional<std::string> WindowsPlatform::findVSCode() const {
    std::vector<std::string> candidates{
        winpath::join({envOrEmpty("LOCALAPPDATA"), "Programs", "Microsoft VS Code", "Code.exe"}),
        winpath::join({envOrEmpty("ProgramFiles"), "Microsoft VS Code", "Code.exe"}),
        winpath::join({envOrEmpty("ProgramFiles(x86)"), "Microsoft VS Code", "Code.exe"}),
    };
    // The command-line launcher lives in "<installation>\bin"; the program one level up.
    for (const std::string& folder : winpath::splitList(searchPath())) {
        // Any entry named code.cmd that exists, file or folder, adds the Code.exe one level above
        // its folder as a further candidate after the fixed installation places.
        if (examine(winpath::join({folder, "code.cmd"}), Links::follow) != Kind::missing) {
            candidates.push_back(winpath::join({winpath::parent(folder), "Code.exe"}));
        }
    }
    for (const std::string& candidate : candidates) {
        // Candidates built from an unset variable are relative and are skipped; the first existing
        // file wins, so the per-user installation is preferred.
        if (winpath::isAbsolute(candidate) && examine(candidate, Links::follow) == Kind::file) {
            return candidate;
        }
    }
    return std::nullopt;
}

} // namespace win

} // namespace baulotse
