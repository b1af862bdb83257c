/*
 * Converts between UTF-8 text and Windows wide strings, and turns Windows error codes into
 * readable error texts. The conversions assume that wchar_t holds the same 16-bit units as
 * char16_t, which is the case on Windows.
 */
#include "base/text.h"
#include "platform/win32.h"

namespace baulotse::win32 {

std::wstring wide(std::string_view utf8) {
    std::u16string w = utf8ToUtf16(utf8);
    return std::wstring(w.begin(), w.end());
}

Result<std::wstring> wideText(std::string_view text) {
    // Windows calls read wide strings only up to the first NUL, so a NUL inside the text would cut
    // it short without any error; such text is refused instead.
    if (text.find('\0') != std::string_view::npos) {
        return fail(Error::technical("text contains a NUL character"));
    }
    return wide(text);
}

std::string narrow(std::wstring_view text) {
    return utf16ToUtf8(
        std::u16string_view(reinterpret_cast<const char16_t*>(text.data()), text.size()));
}

std::string systemMessage(DWORD code) {
    wchar_t* buffer = nullptr;
    // With FORMAT_MESSAGE_ALLOCATE_BUFFER the call allocates the text itself and stores its
    // address through the pointer argument, which is why &buffer is cast; LocalFree releases it.
    DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::string text;
    if (length != 0 && buffer != nullptr) {
        text = narrow(std::wstring_view(buffer, length));
        LocalFree(buffer);
    }
    // System messages end with a line break, which is trimmed here. When no message exists, the
    // bare code stands in, for example "Windows error 5".
    text = std::string(trimSpace(text));
    if (text.empty()) {
        text = "Windows error " + std::to_string(code);
    }
    return text;
}

Error systemError(std::string_view operation, DWORD code) {
    return Error::technical(std::string(operation) + ": " + systemMessage(code));
}

} // namespace baulotse::win32
