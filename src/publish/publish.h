#pragma once
/// Publishing a project as a private repository in the user's GitHub account (with the
/// operator invited to read it), and uploading later changes.
///
/// Git runs through the trimmed runner `git`, the GitHub CLI through `run` with the tool
/// "gh", both in the project folder, so "gh" acts on that repository and on the account it
/// is signed in with. Nothing is undone after a failure: a later attempt picks up where
/// this one stopped.

#include "app/app.h"
#include "base/context.h"
#include "base/error.h"
#include "projects/project_meta.h"
#include "server/records.h"

#include <string>
#include <string_view>

namespace baulotse {

/// The message of the first commit.
inline constexpr std::string_view firstCommitMessage = "Erste Version aus dem Baulotsen";
/// The description of every repository the program creates.
inline constexpr std::string_view repositoryDescription = "Erstellt mit dem Baulotsen";

/// Publishes `folder` as the private repository `meta.project` of the signed-in account, in
/// this order: the account, `ensureRepository`, no remote `origin` yet, `ensureIdentity`,
/// `commitAll` with the first commit message, at least one commit, "gh repo create" (which
/// adds `origin` and pushes), then the invitation of the operator account of the cached
/// manifest with read access. A failed invitation is logged and becomes the result's
/// warning; publishing still succeeds. No invitation is sent without a verified manifest,
/// without an operator account, or when the operator is the user (letter case ignored).
Result<publishResult> publish(App& app, const Context& ctx, const std::string& folder,
                              const projectMeta& meta);

/// Commits the changes of `folder` with the user's `description` (checked by
/// `validCommitMessage`) and pushes `main` to `origin`, also when nothing new was committed,
/// so that earlier commits that never reached GitHub go out now. The folder must be
/// connected to a GitHub repository and be on `main`.
Result<uploadResult> upload(App& app, const Context& ctx, const std::string& folder,
                            std::string_view description);

} // namespace baulotse
