// The program's entry on Windows: a GUI program without a console window. Start-up, the
// app window and the browser fallback are shared with the other entries (app/startup.cpp).
//
// Built twice: as the program, with the built-in settings, and as the development launcher
// `baulotse-dev.exe`, which takes the template server's address, key and domain from the
// environment (BAULOTSE_DEV_TEMPLATE_URL, BAULOTSE_DEV_PUBLIC_KEY, BAULOTSE_DEV_DOMAIN) and
// also accepts an http address, so that tests reach a loopback template server. The
// environment, unlike a command line, passes unchanged to the program an update restarts.
#include "app/startup.h"
#include "platform/win32.h"

#ifdef BAULOTSE_DEV_LAUNCHER
#include "platform/os.h"
#endif

#include <string>
#include <windows.h>

namespace {

/// The full path of this program's file; empty when the system cannot tell.
std::string programFile() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) {
            return {};
        }
        if (length < path.size()) {
            path.resize(length);
            return baulotse::win32::narrow(path);
        }
        path.resize(path.size() * 2);
    }
}

} // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    baulotse::StartupSettings settings = baulotse::builtInSettings();
    settings.programFile = programFile();
#ifdef BAULOTSE_DEV_LAUNCHER
    using baulotse::os::getEnv;
    settings.templateURL = getEnv("BAULOTSE_DEV_TEMPLATE_URL").value_or(settings.templateURL);
    settings.publicKey = getEnv("BAULOTSE_DEV_PUBLIC_KEY").value_or(settings.publicKey);
    settings.domain = getEnv("BAULOTSE_DEV_DOMAIN").value_or(settings.domain);
    settings.scheme = baulotse::AppOptions::Scheme::allowHttp;
#endif
    return baulotse::runProgram(settings);
}
