#include "base/text.h"
#include "platform/os.h"
#include "platform/platform_posix.h"
#include "platform/window_host.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>
#include <unistd.h>

namespace baulotse {

namespace {

// No screen query without a toolkit: the common full-HD screen stands in.
constexpr unsigned screenWidth = 1920;
constexpr unsigned screenHeight = 1080;

std::optional<std::string> findBrowser() {
    std::string path = posix::searchPathFrom(os::getEnv("PATH").value_or(""));
    for (const char* name : {"chromium", "chromium-browser", "google-chrome"}) {
        if (std::optional<std::string> found = posix::findExecutable(path, name)) {
            return found;
        }
    }
    return std::nullopt;
}

void removeProfile(const std::string& profile) {
    // Helper processes of the browser may still be closing files for a moment.
    for (int attempt = 0; attempt < 5; ++attempt) {
        std::error_code ec;
        std::filesystem::remove_all(toPath(profile), ec);
        if (!ec) {
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
}

int centred(unsigned screen, unsigned window) {
    return screen > window ? static_cast<int>((screen - window) / 2) : 0;
}

} // namespace

WindowSize windowSize() {
    return computeWindowSize(96, screenWidth, screenHeight);
}

bool webView2Installed() {
    return posix::displayAvailable() && findBrowser().has_value();
}

Status runAppWindow(const WindowOptions& options) {
    std::optional<std::string> browser = findBrowser();
    if (!browser) {
        return fail(Error::technical(
            "no browser for the app window (chromium, chromium-browser, google-chrome) on PATH"));
    }
    Result<std::string> profile = makeAppWindowProfile(options.userDataDir);
    if (!profile) {
        return fail(profile.error());
    }
    // Chromium refuses to run as root with its sandbox.
    Sandbox sandbox = ::geteuid() == 0 ? Sandbox::disable : Sandbox::keep;
    std::vector<std::string> arguments =
        appWindowArguments(options, *profile, centred(screenWidth, options.width),
                           centred(screenHeight, options.height), sandbox);
    Result<posix::Finished> done = posix::runAndWait({.program = *browser,
                                                      .arguments = std::move(arguments),
                                                      .folder = {},
                                                      .environment = std::nullopt},
                                                     posix::Output::discard);
    removeProfile(*profile);
    if (!done) {
        return fail(done.error());
    }
    if (done->signal != 0) {
        return fail(Error::technical("browser ended by signal " + std::to_string(done->signal)));
    }
    if (done->exitCode != 0) {
        return fail(
            Error::technical("browser ended with exit status " + std::to_string(done->exitCode)));
    }
    return {};
}

void messageBox(const std::string& title, const std::string& text, MessageStyle) {
    std::fprintf(stderr, "%s: %s\n", title.c_str(), text.c_str());
    std::fflush(stderr);
}

} // namespace baulotse
