#pragma once
/// Installing a missing tool and signing in to GitHub. Both run interactively in a visible
/// console window (or, without the Windows package manager, on the tool's download page);
/// the program returns at once and learns the outcome from the next tool check.

#include "app/app.h"
#include "base/error.h"

#include <optional>
#include <string>
#include <string_view>

namespace baulotse {

/// One tool the program can install.
struct InstallEntry {
    std::string_view id;   ///< package identifier in the package manager's own source
    std::string_view page; ///< the tool's download page
};

/// The install table entry of `tool` ("git", "node", "vscode", "gh"; exact letter case);
/// nothing for any other key, "github" included.
std::optional<InstallEntry> installEntry(std::string_view tool);

/// Starts the installation of `tool`. With the package manager on the search path: a
/// console window titled "Installation" in the home folder runs it with the lenient
/// environment; otherwise the download page opens in the browser. Returns the sentence
/// that tells the user what to do next. An unknown key is the user error
/// "Unbekanntes Programm."; a console or browser that cannot be started is the platform's
/// (technical) error.
Result<std::string> install(App& app, std::string_view tool);

/// Starts the GitHub sign-in in a console window titled "GitHub-Anmeldung" in the home
/// folder. Without the GitHub CLI on the search path: the user error
/// "Bitte zuerst GitHub CLI installieren."; nothing is started.
Status githubLogin(App& app);

} // namespace baulotse
