#pragma once
/// The program's start-up sequence, shared by the Windows and POSIX entries and by the
/// development launcher.

#include "app/app.h"

#include <string>

namespace baulotse {

struct StartupSettings {
    std::string templateURL; ///< template server base address
    std::string publicKey;   ///< operator's public key, base64 text
    std::string domain;      ///< default hosting domain
    AppOptions::Scheme scheme = AppOptions::Scheme::httpsOnly;
    /// What a failure to open the page in the default browser means: on Windows the program
    /// cannot go on; on a Linux machine without a desktop the user opens the address shown.
    enum class BrowserFailure { fatal, logged } browserFailure = BrowserFailure::fatal;
    /// Also print the start address on standard error (Linux).
    bool announceStartURL = false;
    /// The running program file, which the program then updates in place and cleans up
    /// after at start-up (Windows); empty: no update in place.
    std::string programFile = {};
    /// What the default browser is handed when there is no app window: the start address
    /// itself, or the file address of a start page that only this user can read and that
    /// forwards to it (Linux, where every user can read the command lines of all processes,
    /// and so the token in a start address given to the browser).
    enum class BrowserStart { address, privatePage } browserStart = BrowserStart::address;
};

/// The built-in settings of this build.
StartupSettings builtInSettings();

/// Runs the program: configuration folder, log, application record, loopback server, then
/// the app window (or the default browser with the idle watchdog). Returns the process exit
/// code 0 when the window was closed or the watchdog fired; start-up failures end the
/// process through `fatal`.
int runProgram(const StartupSettings& settings);

/// Logs "fatal: %v", shows the error box and ends the process with exit code 1.
[[noreturn]] void fatal(const Error& error);

} // namespace baulotse
