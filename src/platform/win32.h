#pragma once
/// Small helpers shared by the Windows platform files: an owning kernel handle, the
/// system's error texts and the UTF-8/UTF-16 conversions at Windows calls.
/// Include only from *_windows.cpp files (it includes <windows.h>).

#include "base/error.h"

#include <string>
#include <string_view>
#include <utility>
#include <windows.h>

namespace baulotse::win32 {

/// A kernel handle closed on every way out. INVALID_HANDLE_VALUE is held as no handle, so
/// `operator bool` tells success for calls that report failure either way.
class Handle {
public:
    Handle() = default;
    explicit Handle(HANDLE h) : h_(h == INVALID_HANDLE_VALUE ? nullptr : h) {}
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    Handle(Handle&& other) noexcept : h_(std::exchange(other.h_, nullptr)) {}
    Handle& operator=(Handle&& other) noexcept {
        if (this != &other) {
            reset();
            h_ = std::exchange(other.h_, nullptr);
        }
        return *this;
    }
    ~Handle() { reset(); }

    [[nodiscard]] HANDLE get() const { return h_; }
    explicit operator bool() const { return h_ != nullptr; }
    /// Closes the handle now, if there is one.
    void reset() {
        if (h_ != nullptr) {
            CloseHandle(h_);
            h_ = nullptr;
        }
    }

private:
    HANDLE h_ = nullptr;
};

/// UTF-8 as a wide string for a Windows call. A NUL character is kept, so a caller that
/// passes the result as a C string must refuse such text first.
std::wstring wide(std::string_view utf8);

/// A wide string of the Windows API as UTF-8.
std::string narrow(std::wstring_view text);

/// The system's own text for a Windows error code, trimmed of surrounding white space;
/// "Windows error <code>" when the system has none.
std::string systemMessage(DWORD code);

/// A technical error "<operation>: <systemMessage(code)>".
Error systemError(std::string_view operation, DWORD code);

} // namespace baulotse::win32
