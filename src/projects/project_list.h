#pragma once
/// The project list: one row per registered folder, adding an existing project folder,
/// taking a folder off the list, and resolving a request's folder to a registered, valid
/// project.

#include "app/app.h"
#include "base/context.h"
#include "base/error.h"
#include "projects/project_meta.h"
#include "server/records.h"

#include <cstddef>
#include <string>
#include <vector>

namespace baulotse {

/// A request's folder resolved to a registered project with a valid marker.
struct ResolvedProject {
    std::string folder; ///< the folder as the registry holds it
    projectMeta meta;
};

/// Looks `requested` up in the registry (`samePath`) and reads the marker of the registered
/// folder. User errors: "Unbekanntes Projekt. Bitte die Liste aktualisieren." when it is not
/// registered, "Der Projektordner fehlt oder wurde verändert." when the marker cannot be
/// read or is not valid. Callers work on `folder` from then on, never on the request text.
Result<ResolvedProject> project(App& app, const std::string& requested);

/// The row of `folder`, which is kept as given. Never fails: a marker that cannot be used
/// shows as `problem` (and `missing` when the folder or marker does not exist); links and
/// the change count come from Git only when the folder holds a ".git" folder, and their
/// failures leave them empty or 0.
projectInfo inspect(App& app, const Context& ctx, const std::string& folder);

/// How many rows `inspectAll` builds at the same time.
struct ListOptions {
    std::size_t parallel = 4; ///< 1 builds them one after the other
};

/// The rows of `folders`, in their order; each row is `inspect` with the domain read once.
std::vector<projectInfo> inspectAll(App& app, const Context& ctx,
                                    const std::vector<std::string>& folders,
                                    const ListOptions& options = {});

} // namespace baulotse
