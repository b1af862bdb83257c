#include "platform/platform_posix.h"

#include "base/text.h"
#include "platform/os.h"
#include "platform/process.h"

#include <filesystem>

namespace baulotse {

namespace posix {

namespace {

constexpr const char* pickerFailed = "Die Ordnerauswahl konnte nicht geöffnet werden.";

/// The one routine behind `openURL` and `openFolder`.
Status shellOpen(const PosixPlatform& platform, const std::string& target) {
    if (target.find('\0') != std::string::npos) {
        return fail(Error::technical("cannot open a target that contains a NUL character"));
    }
    std::optional<std::string> opener = platform.findTool("xdg-open");
    if (!opener) {
        return fail(Error::technical("xdg-open not found on the search path"));
    }
    return startDetached({.program = *opener, .arguments = {target}});
}

} // namespace

std::vector<std::string> consoleEnvironment(const std::vector<std::string>& environment) {
    std::vector<std::string> entries =
        mergeEnvironment(environment.empty() ? ownEnvironment() : environment);
    for (std::string& entry : entries) {
        if (entry.starts_with("PATH=")) {
            entry = "PATH=" + searchPathFrom(std::string_view(entry).substr(5));
        }
    }
    return entries;
}

std::string PosixPlatform::searchPath() const {
    return searchPathFrom(os::getEnv("PATH").value_or(""));
}

std::optional<std::string> PosixPlatform::findTool(const std::string& name) const {
    return findExecutable(searchPath(), name);
}

std::optional<std::string> PosixPlatform::findVSCode() const {
    return findTool("code");
}

Status PosixPlatform::launchVSCode(const std::string& program, const std::string& folder) const {
    return startDetached({.program = program, .arguments = {folder}});
}

Status PosixPlatform::openConsole(const std::string& folder, const std::string& title,
                                  const ConsoleChain& chain,
                                  const std::vector<std::string>& environment) const {
    std::optional<std::string> terminal = findTool("x-terminal-emulator");
    if (!terminal) {
        terminal = findTool("xterm");
    }
    if (!terminal) {
        return fail(Error::technical(
            "no terminal emulator (x-terminal-emulator or xterm) found on the search path"));
    }
    // The shell that follows the chain keeps the window open, whatever the chain's outcome.
    std::string script = renderForSh(chain) + "; exec \"${SHELL:-sh}\"";
    Launch launch{
        .program = *terminal,
        .arguments = {"-T", "Baulotse - " + title, "-e", "/bin/sh", "-c", script},
        .folder = folder,
        .environment = consoleEnvironment(environment),
    };
    return startDetached(launch, Window::console);
}

Status PosixPlatform::openFolder(const std::string& folder) const {
    return shellOpen(*this, folder);
}

Status PosixPlatform::openURL(const std::string& address) const {
    return shellOpen(*this, address);
}

Result<std::string> PosixPlatform::pickFolder(const std::string& initial) const {
    // zenity also ends with status 1 when it finds no display, which would read as a
    // cancel; without a display the picker cannot open at all.
    if (!displayAvailable()) {
        return fail(Error::user(pickerFailed));
    }
    std::optional<std::string> zenity = findTool("zenity");
    if (!zenity) {
        return fail(Error::user(pickerFailed));
    }
    ProcessSpec picker{
        .program = *zenity,
        .arguments = {"--file-selection", "--directory", "--title=Ordner auswaehlen"},
        .folder = {},
        .environment = ownEnvironment(),
    };
    std::error_code ec;
    if (!initial.empty() && initial.find('\0') == std::string::npos &&
        std::filesystem::is_directory(toPath(initial), ec)) {
        // The trailing "/" makes zenity open the folder itself rather than its parent.
        picker.arguments.push_back("--filename=" + initial + (initial.back() == '/' ? "" : "/"));
    }
    picker.environment.push_back("BAULOTSE_INITIAL_FOLDER=" + initial);

    // The dialog stays open as long as the user needs: no stop.
    std::string chosen;
    Result<ProcessExit> done = runProcess(
        picker, [&chosen](std::string_view chunk) { chosen += chunk; }, [](std::string_view) {},
        {});
    if (!done) {
        return fail(Error::user(pickerFailed));
    }
    if (done->code == 1) {
        return std::string();
    }
    if (done->code != 0) {
        return fail(Error::user(pickerFailed));
    }
    // Only the closing line feed is zenity's; blanks at the ends belong to the name.
    if (!chosen.empty() && chosen.back() == '\n') {
        chosen.pop_back();
    }
    if (trimSpace(chosen).empty()) {
        return std::string();
    }
    if (chosen.front() != '/' || chosen.find('\n') != std::string::npos) {
        return fail(Error::technical("invalid folder selection"));
    }
    return chosen;
}

void PosixPlatform::prepare(ProcessSpec&) const {}

} // namespace posix

const Platform& nativePlatform() {
    static const posix::PosixPlatform platform;
    return platform;
}

} // namespace baulotse
