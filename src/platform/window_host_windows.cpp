#include "base/text.h"
#include "platform/command_line.h"
#include "platform/os.h"
#include "platform/platform_windows.h"
#include "platform/win32.h"
#include "platform/win_paths.h"
#include "platform/window_host.h"

#include <chrono>
#include <filesystem>
#include <thread>

namespace baulotse {

namespace {

/// The browser the app window runs in: Edge from its installation folders, else on the
/// search path.
std::optional<std::string> findBrowser() {
    for (const char* variable : {"ProgramFiles(x86)", "ProgramFiles"}) {
        std::string candidate = winpath::join(
            {os::getEnv(variable).value_or(""), "Microsoft", "Edge", "Application", "msedge.exe"});
        Result<std::wstring> wide = win::wideText(candidate);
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

int centred(unsigned screen, unsigned window) {
    return screen > window ? static_cast<int>((screen - window) / 2) : 0;
}

void removeProfile(const std::string& profile) {
    // Helper processes of the browser may still hold files for a moment after it ended.
    for (int attempt = 0; attempt < 10; ++attempt) {
        std::error_code ec;
        std::filesystem::remove_all(toPath(profile), ec);
        if (!ec) {
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
}

} // namespace

WindowSize windowSize() {
    unsigned dpi = 96;
    // GetDpiForSystem exists from Windows 10 1607 on; older systems report 96 dpi.
    using GetDpiForSystemFn = UINT(WINAPI*)();
    if (HMODULE user32 = GetModuleHandleW(L"user32.dll")) {
        auto getDpi = reinterpret_cast<GetDpiForSystemFn>(
            reinterpret_cast<void*>(GetProcAddress(user32, "GetDpiForSystem")));
        if (getDpi != nullptr) {
            dpi = getDpi();
        }
    }
    return computeWindowSize(dpi, screenMetric(SM_CXSCREEN), screenMetric(SM_CYSCREEN));
}

bool webView2Installed() {
    return runtimeRegistered(readRegistry) && findBrowser().has_value();
}

Status runAppWindow(const WindowOptions& options) {
    std::optional<std::string> browser = findBrowser();
    if (!browser) {
        return fail(Error::technical("Microsoft Edge (msedge.exe) not found"));
    }
    Result<std::string> profile = makeAppWindowProfile(options.userDataDir);
    if (!profile) {
        return fail(profile.error());
    }
    std::vector<std::string> arguments =
        appWindowArguments(options, *profile, centred(screenMetric(SM_CXSCREEN), options.width),
                           centred(screenMetric(SM_CYSCREEN), options.height), Sandbox::keep);
    Result<std::wstring> application = win::wideText(*browser);
    Result<std::wstring> commandLine = win::wideText(windowsCommandLine(*browser, arguments));
    if (!application || !commandLine) {
        removeProfile(*profile);
        return fail(Error::technical("app window: text contains a NUL character"));
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    std::wstring line = *commandLine;
    if (!CreateProcessW(application->c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        nullptr, &startup, &info)) {
        Error error = win32::systemError("start " + *browser, GetLastError());
        removeProfile(*profile);
        return fail(error);
    }
    win32::Handle process(info.hProcess);
    CloseHandle(info.hThread);
    // The browser process lives as long as its window: waiting for it is the message loop.
    WaitForSingleObject(process.get(), INFINITE);
    DWORD exitCode = 0;
    if (!GetExitCodeProcess(process.get(), &exitCode)) {
        exitCode = 0;
    }
    process.reset();
    removeProfile(*profile);
    if (exitCode != 0) {
        return fail(Error::technical("browser ended with exit code " + std::to_string(exitCode)));
    }
    return {};
}

void messageBox(const std::string& title, const std::string& text, MessageStyle style) {
    // Texts are the program's own; a NUL would only cut them short.
    MessageBoxW(nullptr, win32::wide(text).c_str(), win32::wide(title).c_str(),
                static_cast<UINT>(style));
}

} // namespace baulotse
