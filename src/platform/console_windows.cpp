// Console windows on Windows: the command processor in a new console.

#include "base/text.h"
#include "platform/platform_windows.h"
#include "platform/process.h"
#include "platform/process_windows.h"
#include "platform/win_paths.h"

#include <algorithm>

namespace baulotse::win {

std::string consoleCommandLine(const std::string& title, const std::string& command) {
    return "cmd.exe /d /k \"title Baulotse - " + title + " && " + command + "\"";
}

std::vector<std::string> consoleEnvironment(const std::vector<std::string>& environment) {
    std::vector<std::string> entries = environment.empty() ? ownEnvironment() : environment;
    for (std::string& entry : entries) {
        std::string_view name = environmentName(entry);
        if (asciiLower(name) == "path") {
            std::string_view value =
                std::string_view(entry).substr(std::min(name.size() + 1, entry.size()));
            entry = std::string(name) + "=" + winpath::buildSearchPath({std::string(value)});
        }
    }
    // The chain names its programs bare ("npm ci"), and the command processor would look
    // for them in the project folder before the search path: a "npm.cmd" that came with the
    // project would run instead of the installed tool. With this variable it searches the
    // search path only, and the command line stays as it is.
    entries.emplace_back(noCurrentFolderSearch);
    return entries;
}

Status WindowsPlatform::openConsole(const std::string& folder, const std::string& title,
                                    const ConsoleChain& chain,
                                    const std::vector<std::string>& environment) const {
    return startDetached(
        {
            .program = systemExecutable({"cmd.exe"}),
            .arguments = {},
            .folder = folder,
            .environment = consoleEnvironment(environment),
            .commandLine = consoleCommandLine(title, renderForCmd(chain)),
        },
        Window::console);
}

} // namespace baulotse::win
