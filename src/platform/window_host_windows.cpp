#include "base/text.h"
#include "platform/os.h"
#include "platform/platform_windows.h"
#include "platform/process.h"
#include "platform/win32.h"
#include "platform/win_paths.h"
#include "platform/window_host.h"

namespace baulotse {

namespace {

/// The browser the app window runs in: Edge from its installation folders, else on the
/// search path.
std::optional<std::string> findBrowser() {
    for (const char* variable : {"ProgramFiles(x86)", "ProgramFiles"}) {
        std::string candidate = winpath::join(
            {os::getEnv(variable).value_or(""), "Microsoft", "Edge", "Application", "msedge.exe"});
        Result<std::wstring> wide = win32::wideText(candidate);
        if (!winpath::isAbsolute(candidate) || !wide) {
            continue;
        }
        DWORD attributes = GetFileAttributesW(wide->c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
            return candidate;
        }
    }
    return win::WindowsPlatform().findTool("msedge");
}

std::optional<std::string> readRegistry(RegistryRoot root, const std::string& key,
                                        const std::string& value) {
    return win::registryString(
        root == RegistryRoot::localMachine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER, key, value);
}

unsigned screenMetric(int index) {
    int value = GetSystemMetrics(index);
    return value > 0 ? static_cast<unsigned>(value) : 0;
}

unsigned systemDpi() {
    // GetDpiForSystem exists from Windows 10 1607 on; older systems report 96 dpi.
    using GetDpiForSystemFn = UINT(WINAPI*)();
    if (HMODULE user32 = GetModuleHandleW(L"user32.dll")) {
        auto getDpi = reinterpret_cast<GetDpiForSystemFn>(
            reinterpret_cast<void*>(GetProcAddress(user32, "GetDpiForSystem")));
        if (getDpi != nullptr) {
            return getDpi();
        }
    }
    return 96;
}

} // namespace

WindowSize windowSize() {
    return computeWindowSize(systemDpi(), screenMetric(SM_CXSCREEN), screenMetric(SM_CYSCREEN));
}

bool webView2Installed() {
    return runtimeRegistered(readRegistry) && findBrowser().has_value();
}

AppWindowTexts appWindowTexts() {
    return AppWindowTexts{
        .missing = "Die Windows-Komponente „Microsoft Edge WebView2“ fehlt.\n\nDer Baulotse öffnet "
                   "sich deshalb im Browser. Das Browserfenster bitte geöffnet lassen, solange du "
                   "den Baulotsen nutzt.",
        .failed = "die Ansicht (WebView2) konnte nicht erstellt werden",
    };
}

Result<WindowEnd> runAppWindow(const WindowOptions& options) {
    std::optional<std::string> browser = findBrowser();
    if (!browser) {
        return fail(Error::technical("Microsoft Edge (msedge.exe) not found"));
    }
    Result<RunProfile> profile = RunProfile::create(options.userDataDir);
    if (!profile) {
        return fail(profile.error());
    }
    // The program is aware of the system DPI, so sizes and the screen are in physical
    // pixels; the browser's switches take device-independent ones.
    WindowPlacement placement =
        placeWindow(options.width, options.height, screenMetric(SM_CXSCREEN),
                    screenMetric(SM_CYSCREEN), systemDpi());
    std::vector<std::string> arguments =
        appWindowArguments(options.url, profile->folder(), placement, Sandbox::keep);
    // The browser process lives as long as its window: waiting for it is the message loop.
    Result<ProcessExit> done = runUntilEnded({.program = *browser, .arguments = arguments});
    if (!done) {
        return fail(done.error());
    }
    if (done->code != 0) {
        return WindowEnd{.failed = true,
                         .description =
                             "browser ended with exit code " + std::to_string(done->code)};
    }
    return WindowEnd{.failed = false, .description = "browser ended"};
}

std::optional<FileLock> FileLock::tryLock(const std::string& path) {
    Result<std::wstring> wide = win32::wideText(path);
    if (!wide) {
        return std::nullopt;
    }
    // No sharing at all: a second open fails with a sharing violation while this one lives.
    HANDLE handle = CreateFileW(wide->c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return std::nullopt;
    }
    return FileLock(reinterpret_cast<std::intptr_t>(handle));
}

void FileLock::release() {
    if (handle_ != none) {
        CloseHandle(reinterpret_cast<HANDLE>(handle_));
        handle_ = none;
    }
}

void messageBox(const std::string& title, const std::string& text, MessageStyle style) {
    // Texts are the program's own; a NUL would only cut them short.
    MessageBoxW(nullptr, win32::wide(text).c_str(), win32::wide(title).c_str(),
                static_cast<UINT>(style));
}

} // namespace baulotse
