#pragma once
/// The guard against a repository's own Git settings.
///
/// A project folder may come from anywhere, and its ".git/config" can name programs that Git
/// would run (filters, an SSH command, credential helpers, an external diff) or send a push
/// somewhere else (push addresses, address rewrites, proxies). What the runner's environment
/// can switch off it switches off for every run (`gitSealEntries`); a repository that sets
/// anything else of that kind is refused before Git touches its files.

#include "app/app.h"
#include "base/context.h"
#include "base/error.h"

#include <string>
#include <string_view>
#include <vector>

namespace baulotse {

/// Whether the setting `name` (as Git prints it: section and key in lower case) can start a
/// program or redirect a push in a way the runner's environment cannot switch off.
bool dangerousGitSetting(std::string_view name);

/// The names of the dangerous settings in the output of `git config --list --no-includes
/// --show-scope -z`, taken from the repository's own files (scopes "local" and "worktree")
/// only, each once, in Git's order.
std::vector<std::string> dangerousRepositorySettings(std::string_view listing);

/// Refuses the repository at `folder` when its own configuration sets a dangerous setting:
/// the user error "Dieses Projekt hat Git-Einstellungen, die ein Programm starten oder
/// Uploads umleiten können (NAMES). Der Baulotse arbeitet damit aus Sicherheitsgründen
/// nicht." with the names joined by ", ". A runner error is returned unchanged.
Status checkRepositorySettings(App& app, const Context& ctx, const std::string& folder);

} // namespace baulotse
