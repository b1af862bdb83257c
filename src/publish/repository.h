#pragma once
/// Getting a project folder ready for GitHub: a repository on the branch `main`, a commit
/// identity, the one commit routine that publishing and uploading share, the check of the
/// user's change description, and the change list endpoint.
///
/// Every Git command runs through the trimmed runner `git` with the project folder as
/// working folder; its errors are returned unchanged.

#include "app/app.h"
#include "base/context.h"
#include "base/error.h"
#include "server/records.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace baulotse {

/// The one branch the program works on.
inline constexpr std::string_view mainBranch = "main";
/// The answer when a step needs the branch `main` and another one is checked out.
inline constexpr std::string_view switchToMain = "Bitte in VS Code auf den Branch „main“ wechseln.";
/// The mail domain of GitHub's no-reply addresses.
inline constexpr std::string_view noreplyDomain = "users.noreply.github.com";
/// The longest change description, in code points.
inline constexpr std::size_t maxCommitMessage = 200;
/// The commit message used when the user gives none.
inline constexpr std::string_view defaultCommitMessage = "Aktualisierung";

/// The answer to every step that needs the GitHub account and cannot get it.
inline constexpr std::string_view signInFirst = "Bitte zuerst in Schritt 1 bei GitHub anmelden.";

/// Makes `folder` a repository on `main`: "git init --initial-branch=main" when ".git" does
/// not exist (any other failure to examine it skips this), then the current branch must be
/// `main`. An unborn branch of another name silently becomes `main`. User errors: "Das
/// Projekt ist auf keinem Branch. Bitte in VS Code auf „main“ wechseln." for a detached
/// HEAD, "Bitte in VS Code auf den Branch „main“ wechseln (aktuell: NAME)." when another
/// branch has commits.
Status ensureRepository(App& app, const Context& ctx, const std::string& folder);

/// The no-reply address of `account`: id, "+", login, "@users.noreply.github.com".
std::string noreplyAddress(const githubAccount& account);

/// Makes sure commits in `folder` have an author. Both `user.name` and `user.email` are
/// read; when either is missing or empty, both are written into the repository's own
/// configuration from the signed-in account (login, no-reply address). The user error
/// `signInFirst` when the account cannot be asked.
Status ensureIdentity(App& app, const Context& ctx, const std::string& folder);

/// Commits every change of `folder` with `message`; true when a commit was made. The block
/// rules are applied twice: to the change list before anything is staged (the
/// `blockedList` error), and to every staged name afterwards, which also sees files that
/// appeared or grew since the scan ("Die Datei NAME darf nicht hochgeladen werden.", after
/// the staged set has been emptied again). A clean tree gives false without staging.
Result<bool> commitAll(App& app, const Context& ctx, const std::string& folder,
                       const std::string& message);

/// The commit message for the user's description: Unicode white space removed at both
/// ends, "Aktualisierung" when nothing is left. User errors, tested in this order: more
/// than 200 code points (an invalid UTF-8 byte counts as one) gives "Die Beschreibung darf
/// höchstens 200 Zeichen lang sein."; a control character (U+0000 to U+001F, U+007F to
/// U+009F) gives "Die Beschreibung darf keine Zeilenumbrüche oder Steuerzeichen enthalten."
Result<std::string> validCommitMessage(std::string_view text);

/// The change list as the user sees it before publishing or uploading: `changes` of
/// `folder`, after `ensureRepository` when ".git" cannot be examined (so a folder without a
/// repository gets one on `main`).
Result<std::vector<fileChange>> changeList(App& app, const Context& ctx, const std::string& folder);

/// The change record the dialogs show: {"files": `files`, "blocked_in_commits": the blocked
/// files of the commits the next push would send (`blockedInCommits`; every commit of `main`
/// while there is no remote `origin`), left out when there are none}.
Result<boost::json::value> changesRecord(App& app, const Context& ctx, const std::string& folder,
                                         const std::vector<fileChange>& files);

} // namespace baulotse
