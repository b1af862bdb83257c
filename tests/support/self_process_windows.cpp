/*
 * Windows implementation of the same calls, using the wide-character Win32 functions. Their UTF-16
 * text is converted to and from the UTF-8 strings the header promises with utf8ToUtf16 and
 * utf16ToUtf8.
 */
#include "base/text.h"
#include "support/self_process.h"

#include <windows.h>
// CommandLineToArgvW lives in shell32, which the core library links already.
#include <shellapi.h>

namespace baulotse::testing {

namespace {

// wchar_t is 16 bits on Windows, so copying each char16_t unit keeps the UTF-16 text unchanged.
std::wstring wide(std::string_view utf8) {
    std::u16string w = utf8ToUtf16(utf8);
    return std::wstring(w.begin(), w.end());
}

// For the same reason, the zero-terminated wide text can be read as char16_t units.
std::string narrow(const wchar_t* text) {
    std::wstring_view view(text);
    return utf16ToUtf8(
        std::u16string_view(reinterpret_cast<const char16_t*>(view.data()), view.size()));
}

} // namespace

std::string selfPath() {
    std::wstring path(32768, L'\0');
    // The returned length excludes the terminating zero; a failure returns 0 and leaves the path
    // empty.
    DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    path.resize(length);
    return narrow(path.c_str());
}

std::vector<std::string> selfArguments() {
    int count = 0;
    // The system allocates the array in one block, which is freed with LocalFree once every string
    // is copied; a null result yields no arguments.
    wchar_t** list = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::string> arguments;
    if (list == nullptr) {
        return arguments;
    }
    for (int i = 0; i < count; ++i) {
        arguments.push_back(narrow(list[i]));
    }
    LocalFree(list);
    return arguments;
}

void setEnvironment(const std::string& name, const std::optional<std::string>& value) {
    std::wstring wname = wide(name);
    if (value) {
        SetEnvironmentVariableW(wname.c_str(), wide(*value).c_str());
    } else {
        // A null value deletes the variable.
        SetEnvironmentVariableW(wname.c_str(), nullptr);
    }
}

void writeStream(Stream stream, std::string_view bytes) {
    HANDLE handle = GetStdHandle(stream == Stream::out ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
    while (!bytes.empty()) {
        DWORD wrote = 0;
        // WriteFile takes a 32-bit count, so bytes go out in pieces of at most 1 << 20 (1 MiB); a
        // failed or zero-length write stops with the rest unwritten.
        DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1 << 20));
        if (!WriteFile(handle, bytes.data(), chunk, &wrote, nullptr) || wrote == 0) {
            return;
        }
        bytes.remove_prefix(wrote);
    }
}

void exitNow(int code) {
    // The int becomes the unsigned exit code, so -1 arrives as 0xFFFFFFFF.
    ExitProcess(static_cast<UINT>(code));
}

void sleepMilliseconds(int milliseconds) {
    Sleep(static_cast<DWORD>(milliseconds));
}

} // namespace baulotse::testing
