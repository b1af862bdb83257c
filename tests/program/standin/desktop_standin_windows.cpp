// Desktop stand-ins for the Windows program's end-to-end test under Wine (see
// tests/program/wine_program_test.sh). One program, two roles:
//
//   desktop_standin.exe browser RECORD ADDRESS
//       The handler registered for http links: appends the address it was given to RECORD
//       and ends, as a browser that hands the page to its running instance does.
//   desktop_standin.exe boxes RECORD COUNT
//       The user in front of the message boxes: waits for up to COUNT message boxes titled
//       "Baulotse", appends each box's text to RECORD (followed by a line "----") and
//       presses its OK button. Gives up after three minutes.
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <windows.h>

namespace {

std::string utf8(const std::wstring& text) {
    if (text.empty()) {
        return {};
    }
    int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr,
                                   0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size,
                        nullptr, nullptr);
    return out;
}

bool append(const wchar_t* record, const std::string& text) {
    FILE* file = _wfopen(record, L"ab");
    if (file == nullptr) {
        return false;
    }
    bool ok = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    return std::fclose(file) == 0 && ok;
}

std::wstring windowText(HWND window) {
    wchar_t buffer[4096];
    int length = GetWindowTextW(window, buffer, static_cast<int>(std::size(buffer)));
    return std::wstring(buffer, static_cast<std::size_t>(length > 0 ? length : 0));
}

/// The texts of a box's static controls (its message; the icon has none).
BOOL CALLBACK collectStatic(HWND child, LPARAM into) {
    wchar_t className[64];
    GetClassNameW(child, className, static_cast<int>(std::size(className)));
    std::wstring text = windowText(child);
    if (_wcsicmp(className, L"Static") == 0 && !text.empty()) {
        auto& all = *reinterpret_cast<std::wstring*>(into);
        all += all.empty() ? L"" : L"\n";
        all += text;
    }
    return TRUE;
}

int pressBoxes(const wchar_t* record, int count) {
    auto until = std::chrono::steady_clock::now() + std::chrono::minutes(3);
    int handled = 0;
    while (handled < count && std::chrono::steady_clock::now() < until) {
        HWND box = FindWindowW(L"#32770", L"Baulotse");
        if (box == nullptr) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            continue;
        }
        std::wstring text;
        EnumChildWindows(box, collectStatic, reinterpret_cast<LPARAM>(&text));
        // Windows writes line breaks in a box's text as CR LF.
        std::string message;
        for (char c : utf8(text)) {
            if (c != '\r') {
                message += c;
            }
        }
        if (!append(record, message + "\n----\n")) {
            return 2;
        }
        HWND ok = GetDlgItem(box, IDOK);
        PostMessageW(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), reinterpret_cast<LPARAM>(ok));
        while (IsWindow(box) && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        ++handled;
    }
    return handled == count ? 0 : 1;
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc == 4 && std::wstring(argv[1]) == L"browser") {
        return append(argv[2], utf8(argv[3]) + "\n") ? 0 : 2;
    }
    if (argc == 4 && std::wstring(argv[1]) == L"boxes") {
        return pressBoxes(argv[2], _wtoi(argv[3]));
    }
    std::fputs("usage: desktop_standin browser RECORD ADDRESS | boxes RECORD COUNT\n", stderr);
    return 2;
}
