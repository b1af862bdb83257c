#pragma once
/// Every argument list this program passes to Git and to the GitHub CLI, in one place.
///
/// Each function returns the arguments after the program name, ready for `run`/`git`
/// (commands/runner.h), so that calling code reads as intent:
///
///     git(app, ctx, folder, invocations::gitCurrentBranch());
///
/// Values that come from elsewhere (a commit message, a repository name, an account) are
/// always one argument of their own, placed after the option that takes them; they never
/// become part of a command line's text or pass through a shell.

#include "platform/platform.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace baulotse::invocations {

using Arguments = std::vector<std::string>;

/// The GitHub web host: repository addresses, the sign-in and Git's credentials use it.
inline constexpr std::string_view githubHost = "github.com";

/// "--version": Git, Node.js and the GitHub CLI alike; success means the tool is usable.
Arguments version();

// ---- Git ---------------------------------------------------------------------------------

/// "init --initial-branch=main": a new repository whose first branch is `main`.
Arguments gitInit();
/// "config --get remote.origin.url": the address of `origin`; fails when there is none.
Arguments gitOriginURL();
/// "status --porcelain=v1 -z --untracked-files=all": NUL-separated status records (run raw).
Arguments gitStatus();
/// "symbolic-ref --short HEAD": the current branch; fails on a detached HEAD.
Arguments gitCurrentBranch();
/// "rev-parse --verify HEAD": succeeds exactly when the branch has a commit.
Arguments gitVerifyHead();
/// "symbolic-ref HEAD refs/heads/main": an unborn branch becomes `main`.
Arguments gitUnbornBranchToMain();
/// "config user.name": the commit author's name; failure or empty output means not set.
Arguments gitGetUserName();
/// "config user.email": the commit author's address; failure or empty output: not set.
Arguments gitGetUserEmail();
/// "config user.name VALUE": writes the name into the repository's own configuration.
Arguments gitSetUserName(std::string value);
/// "config user.email VALUE": writes the address into the repository's own configuration.
Arguments gitSetUserEmail(std::string value);
/// "add --all": stages every change, deletions included.
Arguments gitAddAll();
/// "diff --cached --name-only -z --diff-filter=d": NUL-separated paths of everything staged
/// except deletions (a deletion uploads no content).
Arguments gitStagedNames();
/// "reset --quiet": empties the staged set.
Arguments gitResetStaged();
/// "commit --quiet --message MESSAGE": one commit of the staged set.
Arguments gitCommit(std::string message);
/// "config --list --no-includes --show-scope -z": every setting Git sees, each as scope,
/// NUL, name, line feed, value, NUL; included files are not read.
Arguments gitRepositorySettings();

/// Which commits of `main` a push sends.
enum class PushScope {
    wholeBranch, ///< publishing: every commit reachable from `main`
    unpushed,    ///< uploading: those on none of `origin`'s remote-tracking branches
};
/// "log --raw -z --no-renames --no-abbrev --diff-filter=d --root --diff-merges=combined
/// --format= refs/heads/main", followed by "--not --remotes=origin" for `unpushed`: every
/// file that those commits add or change, as raw records (modes, object ids, status) each
/// followed by its path, NUL-separated, newest commit first.
Arguments gitCommitFiles(PushScope scope);
/// "rev-parse --verify --quiet refs/heads/main": succeeds exactly when `main` has a commit.
Arguments gitVerifyMain();
/// "cat-file --batch-check": "ID TYPE SIZE" for every object id read from standard input.
Arguments gitObjectSizes();
/// "cat-file --batch": "ID TYPE SIZE", a line feed, the content and a line feed for every
/// object id read from standard input.
Arguments gitObjectContents();
/// "rev-list --first-parent refs/heads/main": the commits along `main`, newest first.
Arguments gitFirstParents();
/// "rev-list refs/heads/main --not --remotes=origin": the commits of `main` that are on none
/// of `origin`'s remote-tracking branches.
Arguments gitUnpushedCommits();
/// "reset --quiet --mixed COMMIT --": the branch and the index go back to `commit`; the work
/// tree stays as it is.
Arguments gitUnstageTo(std::string commit);
/// "update-ref -d refs/heads/main EXPECTED": `main` becomes unborn again, only if it still
/// points to `expected`.
Arguments gitDeleteMain(std::string expected);
/// "read-tree --empty": an empty index; the work tree stays as it is.
Arguments gitEmptyIndex();
/// "rev-parse --git-path X" for MERGE_HEAD, rebase-merge, rebase-apply, CHERRY_PICK_HEAD and
/// REVERT_HEAD: where Git keeps the state of an unfinished merge, rebase, cherry-pick or
/// revert, one path a line (relative to the working folder).
Arguments gitUnfinishedStatePaths();
/// "fetch --quiet origin +refs/heads/main:refs/remotes/origin/main": GitHub's `main` becomes
/// the remote-tracking branch `origin/main`.
Arguments gitFetchMain();
/// "merge-base --is-ancestor refs/remotes/origin/main refs/heads/main": succeeds exactly when
/// the local `main` holds everything of `origin/main`.
Arguments gitOriginIsInMain();
/// "rev-list --count RANGE": how many commits `range` holds.
Arguments gitCountCommits(std::string range);
/// "merge --ff-only --quiet refs/remotes/origin/main": the local `main` moves forward to
/// GitHub's.
Arguments gitFastForwardToOrigin();
/// "rebase --quiet refs/remotes/origin/main": the local commits replayed on top of GitHub's.
Arguments gitRebaseOntoOrigin();
/// "diff --name-only -z --diff-filter=U": the NUL-separated paths with a conflict.
Arguments gitConflictNames();
/// "rebase --abort": a stopped replay undone; branch, index and work tree as before it.
Arguments gitRebaseAbort();
/// "remote get-url origin": succeeds exactly when a remote `origin` exists.
Arguments gitRemoteGetURL();
/// "push origin main": the branch `main` reaches the remote.
Arguments gitPushMain();
/// "rev-parse --short=12 HEAD": the abbreviated id of the current commit.
Arguments gitShortHead();
/// "rev-parse HEAD": the full id of the current commit.
Arguments gitHead();

// ---- GitHub CLI --------------------------------------------------------------------------

/// "api user": the signed-in account as one JSON object with "login" and "id".
Arguments ghApiUser();
/// "repo create NAME --private --source . --remote origin --push --description TEXT": a
/// private repository in the signed-in account, `origin` pointing to it, the branch pushed.
Arguments ghRepoCreate(std::string name, std::string description);
/// "api --method PUT repos/OWNER/NAME/collaborators/ACCOUNT -f permission=pull": invites
/// `account` to the repository with read access.
Arguments ghInviteReader(std::string_view owner, std::string_view name, std::string_view account);
/// The keys `ghRunList` asks for, as one comma-separated text.
inline constexpr std::string_view runListFields =
    "databaseId,status,conclusion,url,headSha,displayTitle,createdAt,event,headBranch,"
    "workflowName";
/// "run list --repo OWNER/NAME --limit 8 --json <runListFields>": the newest runs as a JSON
/// array.
Arguments ghRunList(std::string_view owner, std::string_view name);
/// "run view ID --repo OWNER/NAME --log-failed": the log lines of the run's failed steps,
/// each as "JOB<TAB>STEP<TAB>TIME TEXT".
Arguments ghRunLogFailed(std::int64_t id, std::string_view owner, std::string_view name);

// ---- console chains ----------------------------------------------------------------------

/// The sign-in chain: "gh auth login --hostname HOST --git-protocol https --web", then
/// "gh auth setup-git --hostname HOST", then an empty line and the closing sentence.
ConsoleChain ghLoginChain();
/// The installation chain for a package identifier of the Windows package manager:
/// "winget install --id ID --exact --source winget --accept-package-agreements
/// --accept-source-agreements", then an empty line and the closing sentence. `packageId`
/// must be a fixed identifier of this program, never request text.
ConsoleChain wingetInstallChain(std::string_view packageId);

} // namespace baulotse::invocations
