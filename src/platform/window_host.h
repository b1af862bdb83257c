#pragma once
/// The desktop pieces of start-up: the app window, message boxes, the window size and the
/// check whether the app window can be shown at all.
///
/// The app window is a chromeless browser window of our own host: a Chromium-family
/// browser (Edge on Windows; chromium, chromium-browser or google-chrome on Linux) started
/// in app mode on the page address with a fresh profile per run. Closing the window ends
/// the browser process, which ends `runAppWindow`.
///
/// window_host.cpp holds the portable rules, window_host_windows.cpp and
/// window_host_posix.cpp the OS parts.

#include "base/error.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace baulotse {

/// An outer window size in physical pixels.
struct WindowSize {
    unsigned width = 0;
    unsigned height = 0;
    bool operator==(const WindowSize&) const = default;
};

/// The initial outer window size for a system DPI and the primary screen's size in pixels:
/// at most 1080 × 780 at 96 dpi, scaled with `dpi` (taken as at least 96), and no larger
/// than the screen less 40 pixels across and 80 down, unless the screen is 200 pixels or
/// smaller in that direction (then the largest size is used). Unsigned arithmetic,
/// divisions rounded down.
constexpr WindowSize computeWindowSize(unsigned dpi, unsigned screenWidth, unsigned screenHeight) {
    if (dpi < 96) {
        dpi = 96;
    }
    const unsigned largestWidth = dpi * 1080 / 96;
    const unsigned largestHeight = dpi * 780 / 96;
    WindowSize size{largestWidth, largestHeight};
    if (screenWidth > 200 && screenWidth - 40 < largestWidth) {
        size.width = screenWidth - 40;
    }
    if (screenHeight > 200 && screenHeight - 80 < largestHeight) {
        size.height = screenHeight - 80;
    }
    return size;
}

/// The initial window size on this machine: `computeWindowSize` with the system DPI and the
/// primary screen's size (Windows); a 1920 × 1080 screen at 96 dpi elsewhere.
WindowSize windowSize();

/// A registry root the app window check reads from.
enum class RegistryRoot { localMachine, currentUser };

/// Reads the string value `value` of key `key` below `root`: nothing when the key cannot
/// be opened for reading values or the value is missing, unreadable or not a string.
using RegistryStringReader = std::function<std::optional<std::string>(
    RegistryRoot root, const std::string& key, const std::string& value)>;

/// The registration rule of the browser runtime behind the app window: the version value
/// "pv" of the runtime's client key, looked up under the 32-bit machine view, the machine
/// and the user (in that order), counts as soon as one reads, is not empty and is not
/// "0.0.0.0".
bool runtimeRegistered(const RegistryStringReader& read);

/// True when the app window can be shown. Windows: the runtime is registered
/// (`runtimeRegistered` on the real registry) and the browser the host starts is found.
/// Linux: a display accepts connections and a Chromium-family browser is on `PATH`.
bool webView2Installed();

/// What `runAppWindow` shows.
struct WindowOptions {
    std::string url;         ///< the page address
    std::string title;       ///< the window's title until the page sets its own
    unsigned width = 0;      ///< outer size in physical pixels
    unsigned height = 0;     ///<
    unsigned minWidth = 0;   ///< smallest size the user may make the window
    unsigned minHeight = 0;  ///<
    std::string userDataDir; ///< the browser's data folder ("WebView2" in the config folder)
};

/// Shows the page in the app window, centred on the primary screen, and returns when the
/// user has closed it. Every run uses a fresh profile folder inside `userDataDir`, with
/// developer tools and translation switched off, and removes it afterwards.
///
/// Errors: no browser to start, the browser could not be started, or it ended with a
/// failure status (on Linux, for example, when there is no display).
///
/// The title and the minimum size are hints the browser host cannot enforce: the window
/// takes the page's title, and the browser offers no minimum-size switch.
Status runAppWindow(const WindowOptions& options);

/// The icon and buttons of a message box; the values are those of the Windows API.
enum class MessageStyle : unsigned {
    error = 16,       ///< error icon, OK button
    information = 64, ///< information icon, OK button
};

/// Shows a modal message box without owner window and returns when the user has closed
/// it. Linux: writes "title: text" to standard error and returns at once.
void messageBox(const std::string& title, const std::string& text, MessageStyle style);

/// The command-line switches of the app window's browser, without the program: app mode
/// on `url`, the profile folder, size and position (`x`, `y`: the top left corner), no
/// first-run pages, and with `Sandbox::disable` the switches a browser running as root needs.
enum class Sandbox { keep, disable };
std::vector<std::string> appWindowArguments(const WindowOptions& options,
                                            const std::string& profileDir, int x, int y,
                                            Sandbox sandbox);

/// Creates a fresh, uniquely named profile folder inside `userDataDir` (created with its
/// parents when missing) and writes its "Default/Preferences" so that developer tools and
/// translation are off. Returns the folder's path.
Result<std::string> makeAppWindowProfile(const std::string& userDataDir);

} // namespace baulotse
