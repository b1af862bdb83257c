#pragma once
/// The GitHub Actions runs of a published project, read with the GitHub CLI, and the local
/// HEAD commit they are compared with.

#include "app/app.h"
#include "base/context.h"
#include "base/error.h"
#include "publish/changes.h"
#include "server/records.h"

#include <string>
#include <string_view>
#include <vector>

namespace baulotse {

/// The name of the workflow that tests a project and builds its image.
inline constexpr std::string_view releaseWorkflow = "App pruefen und Image bauen";

/// The runs of a project's repository as `builds` keeps them.
struct BuildList {
    GitHubRepo repo;
    std::vector<buildRun> runs; ///< in the order the GitHub CLI gave them
    std::string head;           ///< the full id of the local HEAD; empty when unreadable

    /// The record sent to the page: runs, head and the actions address.
    [[nodiscard]] buildsResult record() const;
};

/// The runs of the GitHub CLI's "run list" JSON output: an array of objects whose listed
/// keys have the types of `buildRun` ("databaseId" an integer, "createdAt" an RFC 3339
/// time, the others texts; null or a missing key leaves the field empty) and whose other
/// keys are ignored. "createdAt" is kept in its canonical form. Anything else is the
/// technical error "unerwartete Antwort von GitHub".
Result<std::vector<buildRun>> parseRunList(std::string_view output);

/// The GitHub repository of `folder`'s `origin` remote; any error of `originRepo` becomes
/// the user error "Bitte das Projekt zuerst auf GitHub veröffentlichen.".
Result<GitHubRepo> publishedRepo(App& app, const Context& ctx, const std::string& folder);

/// The newest runs of the repository of `folder` (`publishedRepo`, whose error is returned)
/// (at most 8), only those whose address begins with the repository's run address prefix
/// (byte for byte), and the local HEAD. The GitHub CLI's error is returned unchanged; a HEAD
/// that cannot be read is left empty.
Result<BuildList> builds(App& app, const Context& ctx, const std::string& folder);

} // namespace baulotse
