// Opening links and folders through the shell and starting the editor on Windows.

#include "platform/platform_windows.h"
#include "platform/process.h"
#include "platform/win32.h"

#include <objbase.h>
#include <shellapi.h>

namespace baulotse {

namespace win {

Status shellOpen(const std::string& target) {
    Result<std::wstring> wide = win32::wideText(target);
    if (!wide) {
        return fail(Error::technical("cannot open a target that contains a NUL character"));
    }
    // The shell may hand the target over through COM; request threads have not set it up.
    HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    SetLastError(ERROR_SUCCESS);
    HINSTANCE result =
        ShellExecuteW(nullptr, L"open", wide->c_str(), nullptr, nullptr, SW_SHOWNORMAL);
    DWORD lastError = GetLastError();
    if (SUCCEEDED(com)) {
        CoUninitialize();
    }
    auto code = reinterpret_cast<INT_PTR>(result);
    if (code > 32) {
        return {};
    }
    if (lastError == ERROR_SUCCESS) {
        // Some refusals set no last error; the shell's own code then says what happened.
        lastError = code == SE_ERR_NOASSOC ? ERROR_NO_ASSOCIATION
                    : code == 0            ? ERROR_OUTOFMEMORY
                                           : static_cast<DWORD>(code);
    }
    // The target stays out of the error: a web address may carry a secret (the start
    // address its token, a "mailto:" link a whole message).
    return fail(win32::systemError("ShellExecuteW", lastError));
}

Status WindowsPlatform::launchVSCode(const std::string& program, const std::string& folder) const {
    return startDetached({.program = program, .arguments = {folder}});
}

Status WindowsPlatform::restartProgram(const std::string& program) const {
    // The command line as Windows gave it, program name first: it names the same file.
    return startDetached(
        {.program = program, .arguments = {}, .commandLine = win32::narrow(GetCommandLineW())});
}

void WindowsPlatform::prepare(ProcessSpec& child) const {
    child.creationFlags |= CREATE_NO_WINDOW;
    child.hideWindow = true;
}

Status WindowsPlatform::openFolder(const std::string& folder) const {
    if (Status opened = shellOpen(folder); !opened) {
        return fail(opened.error().wrap("open " + folder));
    }
    return {};
}

Status WindowsPlatform::openURL(const std::string& address) const {
    return shellOpen(address);
}

} // namespace win

const Platform& nativePlatform() {
    static const win::WindowsPlatform platform;
    return platform;
}

} // namespace baulotse
