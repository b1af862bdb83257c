#pragma once
/// The block rules where files leave the machine: on every commit a push would send.
///
/// The change list guards the commit the program makes itself; a commit made in the editor
/// or with plain Git, or a history that came with an existing project, passes no such check.
/// Before publishing and before every upload, each file that any commit about to be pushed
/// adds or changes is checked as it is in that commit: the name rules on its path, the link
/// rule on its mode, the size rule on its stored size and the content rule on its first
/// mebibyte. Deletions are not checked.

#include "app/app.h"
#include "base/context.h"
#include "base/error.h"
#include "commands/invocations.h"
#include "server/records.h"

#include <string>
#include <string_view>
#include <vector>

namespace baulotse {

using invocations::PushScope;

/// One file of Git's raw log records: its path, the mode and the object id it has in the
/// commit that lists it.
struct CommittedFile {
    std::string path;
    std::string mode;
    std::string object;
};

/// The records of `git log --raw -z` (plain and combined), in Git's order.
std::vector<CommittedFile> parseRawLog(std::string_view raw);

/// The blocked files in the commits of `main` that a push in `scope` sends, each path once
/// (with the first reason found for it), in the order Git lists them. Empty when `main` has
/// no commit. Git errors are returned unchanged.
Result<std::vector<blockedFile>> blockedInCommits(App& app, const Context& ctx,
                                                  const std::string& folder, PushScope scope);

/// The user error for a non-empty `blocked`: "Aus Sicherheitsgründen wird nicht
/// hochgeladen. Diese Dateien stecken in Commits, die noch nicht auf GitHub sind: …. Mit
/// „Commits zurücknehmen“ kommen sie zurück in die Änderungsliste; die Dateien bleiben
/// erhalten." with "PATH (REASON)" of each file joined with ", ".
Error blockedInCommitsError(const std::vector<blockedFile>& blocked);

/// Refuses a push in `scope` when `blockedInCommits` finds anything.
Status checkCommitsToPush(App& app, const Context& ctx, const std::string& folder, PushScope scope);

} // namespace baulotse
