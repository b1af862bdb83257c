#pragma once
/// Small helpers shared by the Windows platform files: owners of the API's handles, the
/// system's error texts and the UTF-8/UTF-16 conversions at Windows calls.
/// Include only from *_windows.cpp files (it includes <windows.h>).

#include "base/error.h"

#include <string>
#include <string_view>
#include <utility>
#include <windows.h>

namespace baulotse::win32 {

/// Owns one handle of a Windows API and closes it with `close` on every way out. With
/// `invalidIsNone`, INVALID_HANDLE_VALUE is held as no handle, so that `operator bool` tells
/// success for kernel calls that report failure either way.
template <typename T, auto close, bool invalidIsNone = false>
class Owned {
public:
    Owned() = default;
    explicit Owned(T h) : h_(h) {
        if constexpr (invalidIsNone) {
            if (h_ == INVALID_HANDLE_VALUE) {
                h_ = nullptr;
            }
        }
    }
    Owned(const Owned&) = delete;
    Owned& operator=(const Owned&) = delete;
    Owned(Owned&& other) noexcept : h_(std::exchange(other.h_, nullptr)) {}
    Owned& operator=(Owned&& other) noexcept {
        if (this != &other) {
            reset();
            h_ = std::exchange(other.h_, nullptr);
        }
        return *this;
    }
    ~Owned() { reset(); }

    [[nodiscard]] T get() const { return h_; }
    explicit operator bool() const { return h_ != nullptr; }
    /// Closes the handle now, if there is one.
    void reset() {
        if (h_ != nullptr) {
            close(h_);
            h_ = nullptr;
        }
    }

private:
    T h_ = nullptr;
};

/// A kernel handle (process, thread, file, pipe, event, job).
using Handle = Owned<HANDLE, CloseHandle, true>;

/// An open registry key.
using Key = Owned<HKEY, RegCloseKey>;

/// UTF-8 as a wide string for a Windows call. A NUL character is kept, so a caller that
/// passes the result as a C string must refuse such text first.
std::wstring wide(std::string_view utf8);

/// UTF-8 as a wide string for a Windows call that takes a C string; fails when `text`
/// holds a NUL character, which would silently cut it short.
Result<std::wstring> wideText(std::string_view text);

/// A wide string of the Windows API as UTF-8.
std::string narrow(std::wstring_view text);

/// The system's own text for a Windows error code, trimmed of surrounding white space;
/// "Windows error <code>" when the system has none.
std::string systemMessage(DWORD code);

/// A technical error "<operation>: <systemMessage(code)>".
Error systemError(std::string_view operation, DWORD code);

} // namespace baulotse::win32
