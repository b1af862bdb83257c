#pragma once
/// "Commits zurücknehmen": the local commits that never reached GitHub are undone, and
/// every file stays as it is on disk, so that what they held is back in the change list.

#include "app/app.h"
#include "base/context.h"
#include "base/error.h"
#include "server/api.h"

#include <string>

namespace baulotse {

/// Undoes the commits of `main` that are on none of `origin`'s remote-tracking branches.
/// When GitHub has an earlier commit of `main`, the branch and the index go back to the
/// newest such commit and the undone changes stay unstaged in the work tree; when it has
/// none, `main` becomes unborn again with an empty index, so that every file is new. A
/// project with nothing unpushed is left as it is. Refuses a branch other than `main`
/// ("Bitte in VS Code auf den Branch „main“ wechseln.") and a repository whose own settings
/// could run a program. Never deletes a file, never changes the work tree, never touches the
/// remote.
Status uncommit(App& app, const Context& ctx, const std::string& folder);

} // namespace baulotse
