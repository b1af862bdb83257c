// Console windows on the POSIX desktop: a terminal emulator running the chain in `sh`.

#include "platform/platform_posix.h"
#include "platform/process.h"

namespace baulotse::posix {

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

} // namespace baulotse::posix
