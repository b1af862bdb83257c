#pragma once
/// The desktop pieces of start-up: the app window, message boxes, the window size and the
/// check whether the app window can be shown at all.
///
/// The app window is a chromeless browser window of our own host: a Chromium-family
/// browser (Edge on Windows; chromium, chromium-browser or google-chrome on Linux) started
/// in app mode with a fresh profile per run: on the page address (Windows), or on a start
/// page in the private profile that forwards to it (Linux, where every user can read the
/// command lines of all processes). Closing the window ends the browser process, which ends
/// `runAppWindow`.
///
/// window_host.cpp holds the portable rules, window_host_windows.cpp and
/// window_host_posix.cpp the OS parts.

#include "base/error.h"

#include <cstdint>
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

/// How the app window's browser ended.
struct WindowEnd {
    bool failed = false;     ///< a failure status or a signal, not the closed window
    std::string description; ///< "browser ended with exit status 3" and the like
};

/// Shows the page in the app window, centred on the primary screen, and returns when the
/// browser has ended, normally because the user closed the window. Every run uses a fresh
/// profile folder inside `userDataDir` (`RunProfile`), removed afterwards; profiles that
/// earlier runs left behind are removed first.
///
/// Errors: no browser to start, no profile, or the browser could not be started. A browser
/// that ends with a failure status is no error here: whether that is a failed start (on
/// Linux, for example, when there is no display) or a crash of a window that showed the
/// page is for the caller to tell.
///
/// The title and the minimum size are hints the browser host cannot enforce: the window
/// takes the page's title, and the browser offers no minimum-size switch.
Result<WindowEnd> runAppWindow(const WindowOptions& options);

/// The start-up texts about the app window, in the words of this system.
struct AppWindowTexts {
    /// The information shown before the page opens in the default browser instead,
    /// naming what is missing for the app window.
    std::string missing;
    /// The start-up failure when the app window could not be created.
    std::string failed;
};
AppWindowTexts appWindowTexts();

/// The icon and buttons of a message box; the values are those of the Windows API.
enum class MessageStyle : unsigned {
    error = 16,       ///< error icon, OK button
    information = 64, ///< information icon, OK button
};

/// Shows a modal message box without owner window and returns when the user has closed
/// it. Linux: writes "title: text" to standard error and returns at once.
void messageBox(const std::string& title, const std::string& text, MessageStyle style);

/// Physical pixels at `dpi` in device-independent pixels (1/96 inch), rounded to the
/// nearest: the unit of the browser's window switches. `dpi` below 96 counts as 96.
constexpr unsigned toDeviceIndependent(unsigned pixels, unsigned dpi) {
    if (dpi < 96) {
        dpi = 96;
    }
    return static_cast<unsigned>((static_cast<unsigned long long>(pixels) * 96 + dpi / 2) / dpi);
}

/// Where the browser puts the app window, in device-independent pixels.
struct WindowPlacement {
    int x = 0; ///< left edge
    int y = 0; ///< top edge
    unsigned width = 0;
    unsigned height = 0;
    bool operator==(const WindowPlacement&) const = default;
};

/// A window of `width` × `height` physical pixels centred on a screen of `screenWidth` ×
/// `screenHeight` physical pixels (at the left or top edge when it is larger), converted
/// to device-independent pixels at `dpi`.
constexpr WindowPlacement placeWindow(unsigned width, unsigned height, unsigned screenWidth,
                                      unsigned screenHeight, unsigned dpi) {
    auto centred = [](unsigned screen, unsigned window) {
        return screen > window ? (screen - window) / 2 : 0U;
    };
    return WindowPlacement{
        .x = static_cast<int>(toDeviceIndependent(centred(screenWidth, width), dpi)),
        .y = static_cast<int>(toDeviceIndependent(centred(screenHeight, height), dpi)),
        .width = toDeviceIndependent(width, dpi),
        .height = toDeviceIndependent(height, dpi),
    };
}

/// The command-line switches of the app window's browser, without the program: app mode
/// on `startAddress`, the profile folder, size and position, no first-run pages, and with
/// `Sandbox::disable` the switches a browser running as root needs.
enum class Sandbox { keep, disable };
std::vector<std::string> appWindowArguments(const std::string& startAddress,
                                            const std::string& profileDir,
                                            const WindowPlacement& placement, Sandbox sandbox);

/// An exclusive lock on a file, held by this process until the object is destroyed. It
/// marks a run profile as in use, so that a second program running at the same time does
/// not take it for a leftover. Not inherited by child processes.
class FileLock {
public:
    /// Opens `path` (created when missing) and locks it. Nothing when another process
    /// holds the lock or the file cannot be opened.
    static std::optional<FileLock> tryLock(const std::string& path);

    FileLock(FileLock&& other) noexcept;
    FileLock& operator=(FileLock&& other) noexcept;
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    ~FileLock(); ///< releases the lock; the file stays

private:
    explicit FileLock(std::intptr_t handle) : handle_(handle) {}
    void release();
    static constexpr std::intptr_t none = -1;
    std::intptr_t handle_ = none; // a descriptor or a HANDLE
};

/// One run's private browser profile: the folder "run-<random>" inside the data folder,
/// with developer tools and translation switched off in its "Default/Preferences", and
/// beside it the lock file "run-<random>.lock" held while the object lives. The destructor
/// removes the folder and the lock file.
class RunProfile {
public:
    /// Removes the profiles of earlier runs that no running program holds, then creates a
    /// fresh profile inside `userDataDir` (created with its parents when missing).
    static Result<RunProfile> create(const std::string& userDataDir);

    RunProfile(RunProfile&& other) noexcept;
    RunProfile& operator=(RunProfile&&) = delete;
    RunProfile(const RunProfile&) = delete;
    RunProfile& operator=(const RunProfile&) = delete;
    ~RunProfile();

    /// The profile folder.
    [[nodiscard]] const std::string& folder() const { return folder_; }

    /// Writes the start page "start.html" into the profile, readable only by the user: a
    /// page that forwards to `url` at once, so that the address (and the token in it) need
    /// not appear on the browser's command line. Returns its "file://" address.
    Result<std::string> writeStartPage(const std::string& url) const;

private:
    RunProfile(std::string folder, std::string lockPath, FileLock lock)
        : folder_(std::move(folder)), lockPath_(std::move(lockPath)), lock_(std::move(lock)) {}
    std::string folder_;
    std::string lockPath_;
    std::optional<FileLock> lock_;
};

/// Removes every "run-*" profile folder and lock file inside `userDataDir` whose lock no
/// running program holds. Entries that cannot be removed are left.
void removeLeftoverProfiles(const std::string& userDataDir);

/// The start page behind `RunProfile::writeStartPage`: forwards to `url` at once.
std::string startPageFor(const std::string& url);

/// A "file://" address for the absolute local path `path`.
std::string fileURL(const std::string& path);

} // namespace baulotse
