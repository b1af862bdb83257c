/*
 * Builds each argument list fresh as a braced list. Values from callers are moved or copied into
 * separate elements, never joined into one text, except for the GitHub API endpoint and the
 * owner/name pair. The two console chains differ from the rest: their run steps hold complete
 * command lines starting with the program name, followed by echo steps that tell the user how to
 * continue in the window.
 */
#include "commands/invocations.h"

namespace baulotse::invocations {

Arguments version() {
    return {"--version"};
}

Arguments gitInit() {
    // Setting the branch name here makes the first branch main, whatever default the user has
    // configured.
    return {"init", "--initial-branch=main"};
}
Arguments gitOriginURL() {
    return {"config", "--get", "remote.origin.url"};
}
Arguments gitStatus() {
    // -z separates records with NUL, so paths with spaces or line feeds parse cleanly, and
    // --untracked-files=all lists each file inside a new folder rather than only the folder.
    return {"status", "--porcelain=v1", "-z", "--untracked-files=all"};
}
Arguments gitCurrentBranch() {
    return {"symbolic-ref", "--short", "HEAD"};
}
Arguments gitVerifyHead() {
    return {"rev-parse", "--verify", "HEAD"};
}
Arguments gitUnbornBranchToMain() {
    return {"symbolic-ref", "HEAD", "refs/heads/main"};
}
Arguments gitGetUserName() {
    return {"config", "user.name"};
}
Arguments gitGetUserEmail() {
    return {"config", "user.email"};
}
Arguments gitSetUserName(std::string value) {
    return {"config", "user.name", std::move(value)};
}
Arguments gitSetUserEmail(std::string value) {
    return {"config", "user.email", std::move(value)};
}
Arguments gitAddAll() {
    return {"add", "--all"};
}
Arguments gitStagedNames() {
    // The lower-case d excludes deletions; an upper-case D would select only them.
    return {"diff", "--cached", "--name-only", "-z", "--diff-filter=d"};
}
Arguments gitResetStaged() {
    return {"reset", "--quiet"};
}
Arguments gitCommit(std::string message) {
    // The message stays one element after --message, so Git receives it as that option's value
    // with no shell in between.
    return {"commit", "--quiet", "--message", std::move(message)};
}
Arguments gitRepositorySettings() {
    return {"config", "--list", "--no-includes", "--show-scope", "-z"};
}
Arguments gitCommitFiles(PushScope scope) {
    // An empty --format= drops the commit headers and leaves only the raw file records; --root
    // also lists the files of the first commit, and --diff-merges=combined also lists those of
    // merges.
    Arguments args{"log",         "--raw",           "-z",     "--no-renames",
                   "--no-abbrev", "--diff-filter=d", "--root", "--diff-merges=combined",
                   "--format=",   "refs/heads/main"};
    if (scope == PushScope::unpushed) {
        // Appended after refs/heads/main, this excludes every commit reachable from any
        // remote-tracking branch of origin.
        args.insert(args.end(), {"--not", "--remotes=origin"});
    }
    return args;
}
Arguments gitVerifyMain() {
    return {"rev-parse", "--verify", "--quiet", "refs/heads/main"};
}
Arguments gitObjectSizes() {
    return {"cat-file", "--batch-check"};
}
Arguments gitObjectContents() {
    return {"cat-file", "--batch"};
}
Arguments gitFirstParents() {
    return {"rev-list", "--first-parent", "refs/heads/main"};
}
Arguments gitUnpushedCommits() {
    return {"rev-list", "refs/heads/main", "--not", "--remotes=origin"};
}
Arguments gitUnstageTo(std::string commit) {
    // The trailing "--" makes Git read commit as a revision and never as a path.
    return {"reset", "--quiet", "--mixed", std::move(commit), "--"};
}
Arguments gitDeleteMain(std::string expected) {
    // Passing the expected old value makes the deletion conditional: if main has moved meanwhile,
    // Git refuses it.
    return {"update-ref", "-d", "refs/heads/main", std::move(expected)};
}
Arguments gitEmptyIndex() {
    return {"read-tree", "--empty"};
}
Arguments gitUnfinishedStatePaths() {
    // Each name follows its own --git-path, so the output lines come in the same order as the
    // names.
    return {"rev-parse",        "--git-path", "MERGE_HEAD",   "--git-path",
            "rebase-merge",     "--git-path", "rebase-apply", "--git-path",
            "CHERRY_PICK_HEAD", "--git-path", "REVERT_HEAD"};
}
Arguments gitFetchMain() {
    // The leading "+" lets origin/main be replaced even when GitHub's branch was rewritten and the
    // update is not a fast-forward.
    return {"fetch", "--quiet", "origin", "+refs/heads/main:refs/remotes/origin/main"};
}
Arguments gitOriginIsInMain() {
    return {"merge-base", "--is-ancestor", "refs/remotes/origin/main", "refs/heads/main"};
}
Arguments gitCountCommits(std::string range) {
    return {"rev-list", "--count", std::move(range)};
}
Arguments gitFastForwardToOrigin() {
    return {"merge", "--ff-only", "--quiet", "refs/remotes/origin/main"};
}
Arguments gitRebaseOntoOrigin() {
    return {"rebase", "--quiet", "refs/remotes/origin/main"};
}
Arguments gitConflictNames() {
    return {"diff", "--name-only", "-z", "--diff-filter=U"};
}
Arguments gitRebaseAbort() {
    return {"rebase", "--abort"};
}
Arguments gitRemoteGetURL() {
    return {"remote", "get-url", "origin"};
}
Arguments gitPushMain() {
    return {"push", "origin", "main"};
}
Arguments gitShortHead() {
    return {"rev-parse", "--short=12", "HEAD"};
}
Arguments gitHead() {
    return {"rev-parse", "HEAD"};
}

Arguments ghApiUser() {
    return {"api", "user"};
}

Arguments ghRepoCreate(std::string name, std::string description) {
    return {"repo",   "create", std::move(name), "--private",           "--source", ".", "--remote",
            "origin", "--push", "--description", std::move(description)};
}

Arguments ghInviteReader(std::string_view owner, std::string_view name, std::string_view account) {
    // The endpoint is built as one argument: owner "o", name "r" and account "a" give
    // "repos/o/r/collaborators/a".
    std::string endpoint = "repos/";
    endpoint += owner;
    endpoint += '/';
    endpoint += name;
    endpoint += "/collaborators/";
    endpoint += account;
    // -f sends permission as a string field of the PUT request.
    return {"api", "--method", "PUT", std::move(endpoint), "-f", "permission=pull"};
}

Arguments ghRunList(std::string_view owner, std::string_view name) {
    std::string repo(owner);
    repo += '/';
    repo += name;
    return {"run",     "list", "--repo", std::move(repo),
            "--limit", "8",    "--json", std::string(runListFields)};
}
Arguments ghRunLogFailed(std::int64_t id, std::string_view owner, std::string_view name) {
    std::string repo(owner);
    repo += '/';
    repo += name;
    // The run id is passed as decimal text, so 42 becomes "42".
    return {"run", "view", std::to_string(id), "--repo", std::move(repo), "--log-failed"};
}

ConsoleChain ghLoginChain() {
    // The host is copied once into a std::string because both run steps need it as an element of
    // their command lines.
    std::string host(githubHost);
    return {.steps = {
                ConsoleChain::run({"gh", "auth", "login", "--hostname", host, "--git-protocol",
                                   "https", "--web"}),
                ConsoleChain::run({"gh", "auth", "setup-git", "--hostname", host}),
                ConsoleChain::echo(),
                ConsoleChain::echo("Anmeldung abgeschlossen. Dieses Fenster schliessen und im "
                                   "Baulotsen auf Erneut pruefen klicken."),
            }};
}

ConsoleChain wingetInstallChain(std::string_view packageId) {
    return {.steps = {
                ConsoleChain::run({"winget", "install", "--id", std::string(packageId), "--exact",
                                   "--source", "winget", "--accept-package-agreements",
                                   "--accept-source-agreements"}),
                ConsoleChain::echo(),
                ConsoleChain::echo("Installation abgeschlossen. Dieses Fenster schliessen und im "
                                   "Baulotsen auf Erneut pruefen klicken."),
            }};
}

} // namespace baulotse::invocations
