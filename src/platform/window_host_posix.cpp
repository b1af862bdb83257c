/*
 * Provides the Linux side of the app window. findBrowser looks up, in a fixed order, a
 * Chromium-family browser on PATH; the availability check, the texts and runAppWindow all use it.
 * runAppWindow creates a RunProfile, writes the start page into it, and starts the browser on that
 * page. It waits for the browser to end, and the profile is removed when the function returns.
 * FileLock is built on flock over a descriptor.
 */
#include "base/text.h"
#include "platform/os.h"
#include "platform/platform_posix.h"
#include "platform/process.h"
#include "platform/window_host.h"

#include <cstdio>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace baulotse {

namespace {

// No screen query without a toolkit: the common full-HD screen stands in.
constexpr unsigned screenWidth = 1920;
constexpr unsigned screenHeight = 1080;

std::optional<std::string> findBrowser() {
    // An unset PATH counts as the empty text. The names are tried in the order listed, and the
    // first executable found is used.
    std::string path = posix::searchPathFrom(os::getEnv("PATH").value_or(""));
    for (const char* name : {"chromium", "chromium-browser", "google-chrome"}) {
        if (std::optional<std::string> found = posix::findExecutable(path, name)) {
            return found;
        }
    }
    return std::nullopt;
}

} // namespace

WindowSize windowSize() {
    return computeWindowSize(96, screenWidth, screenHeight);
}

bool webView2Installed() {
    return posix::displayAvailable() && findBrowser().has_value();
}

AppWindowTexts appWindowTexts() {
    std::string lacking =
        findBrowser() ? "Für das App-Fenster fehlt eine grafische Oberfläche (kein Display)."
                      : "Für das App-Fenster fehlt ein Browser der Chromium-Familie "
                        "(„chromium“, „chromium-browser“ oder „google-chrome“).";
    return AppWindowTexts{
        .missing = lacking +
                   "\n\nDer Baulotse öffnet sich deshalb im Browser. Das Browserfenster bitte "
                   "geöffnet lassen, solange du den Baulotsen nutzt.",
        .failed = "das App-Fenster (Chromium) konnte nicht erstellt werden",
    };
}

Result<WindowEnd> runAppWindow(const WindowOptions& options) {
    std::optional<std::string> browser = findBrowser();
    if (!browser) {
        return fail(Error::technical(
            "no browser for the app window (chromium, chromium-browser, google-chrome) on PATH"));
    }
    Result<RunProfile> profile = RunProfile::create(options.userDataDir);
    if (!profile) {
        return fail(profile.error());
    }
    // The command lines of all processes are open to every local user; the address with
    // the token goes through a page only this user can read.
    Result<std::string> start = profile->writeStartPage(options.url);
    if (!start) {
        return fail(start.error());
    }
    // Chromium refuses to run as root with its sandbox.
    Sandbox sandbox = ::geteuid() == 0 ? Sandbox::disable : Sandbox::keep;
    // The placement uses the fixed 1920 × 1080 screen at 96 dpi, because there is no screen query
    // here.
    std::vector<std::string> arguments = appWindowArguments(
        *start, profile->folder(),
        placeWindow(options.width, options.height, screenWidth, screenHeight, 96), sandbox);
    Result<ProcessExit> done =
        runUntilEnded({.program = *browser, .arguments = std::move(arguments)});
    if (!done) {
        return fail(done.error());
    }
    // A signal is checked before the exit status. Any non-zero code counts as failed, but is
    // reported as a WindowEnd rather than as an error.
    if (done->signal != 0) {
        return WindowEnd{.failed = true,
                         .description = "browser ended by signal " + std::to_string(done->signal)};
    }
    if (done->code != 0) {
        return WindowEnd{.failed = true,
                         .description =
                             "browser ended with exit status " + std::to_string(done->code)};
    }
    return WindowEnd{.failed = false, .description = "browser ended"};
}

std::optional<FileLock> FileLock::tryLock(const std::string& path) {
    // O_CLOEXEC keeps the descriptor, and with it the lock, out of the browser started later. The
    // file is created readable only by its owner.
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        return std::nullopt;
    }
    // LOCK_NB makes a lock held elsewhere fail at once instead of waiting.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return std::nullopt;
    }
    return FileLock(fd);
}

void FileLock::release() {
    if (handle_ != none) {
        ::close(static_cast<int>(handle_)); // closing the last descriptor drops the lock
        handle_ = none;
    }
}

void messageBox(const std::string& title, const std::string& text, MessageStyle) {
    // The style is not used; every message goes to standard error in the same form.
    std::fprintf(stderr, "%s: %s\n", title.c_str(), text.c_str());
    std::fflush(stderr);
}

} // namespace baulotse
