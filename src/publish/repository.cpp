/*
 * Prepares a project folder for publishing and commits its changes. ensureRepository creates or
 * checks the repository and the branch `main`, ensureIdentity fills in the commit author, and
 * commitAll stages, rechecks and commits the change list. validCommitMessage turns the user's
 * description into the message. apiChanges resolves the project, lists its changes through
 * changeList (which may create a repository first) and answers with changesRecord. That record
 * adds the files already blocked in commits the next push would send.
 */
#include "publish/repository.h"

#include "base/text.h"
#include "commands/invocations.h"
#include "commands/runner.h"
#include "commands/tools.h"
#include "internal/unicode/unicode.h"
#include "platform/files.h"
#include "projects/project_list.h"
#include "publish/changes.h"
#include "publish/push_check.h"
#include "server/endpoints.h"

#include <vector>

namespace baulotse {

namespace inv = invocations;

namespace {

/// The names in Git's NUL-separated output, empty pieces dropped.
std::vector<std::string> splitNul(std::string_view text) {
    // Empty pieces are skipped so that no empty name is ever checked against the block rules;
    // "a\0b\0" gives {"a", "b"}.
    std::vector<std::string> names;
    for (std::string_view piece : splitOn(text, '\0')) {
        if (!piece.empty()) {
            names.emplace_back(piece);
        }
    }
    return names;
}

// Covers the C0 range, DEL and the C1 range: a line feed (U+000A) and U+0085 both count.
bool isControl(char32_t c) {
    return c <= 0x1F || (c >= 0x7F && c <= 0x9F);
}

} // namespace

Status ensureRepository(App& app, const Context& ctx, const std::string& folder) {
    auto dotGit = files::examineNoFollow(toPath(folder) / ".git");
    // Only a missing ".git" leads to "git init"; any other failure to examine it falls through to
    // the branch check.
    if (!dotGit && dotGit.error().notFound()) {
        if (auto init = git(app, ctx, folder, inv::gitInit()).result(); !init) {
            return fail(init.error());
        }
    }
    // Any failure of the branch query is answered with the detached-HEAD message.
    auto branch = git(app, ctx, folder, inv::gitCurrentBranch()).result();
    if (!branch) {
        return fail(Error::user(
            "Das Projekt ist auf keinem Branch. Bitte in VS Code auf „main“ wechseln."));
    }
    if (*branch == mainBranch) {
        return {};
    }
    // When HEAD does not resolve to a commit, the branch is treated as unborn and can be renamed
    // without losing anything.
    if (!git(app, ctx, folder, inv::gitVerifyHead()).ok()) {
        // No commit yet: the unborn branch simply gets the right name.
        if (auto moved = git(app, ctx, folder, inv::gitUnbornBranchToMain()).result(); !moved) {
            return fail(moved.error());
        }
        return {};
    }
    return fail(
        Error::user("Bitte in VS Code auf den Branch „main“ wechseln (aktuell: " + *branch + ")."));
}

std::string noreplyAddress(const githubAccount& account) {
    return std::to_string(account.id) + "+" + account.login + "@" + std::string(noreplyDomain);
}

Status ensureIdentity(App& app, const Context& ctx, const std::string& folder) {
    // Both are read, always in this order, before deciding.
    RunResult name = git(app, ctx, folder, inv::gitGetUserName());
    RunResult email = git(app, ctx, folder, inv::gitGetUserEmail());
    // An unset key (failed read) and an empty value are treated alike; either one leads to writing
    // both values.
    if (name.ok() && !name.output.empty() && email.ok() && !email.output.empty()) {
        return {};
    }
    // Any failure to get the account is replaced by the sign-in message.
    auto account = githubUser(app, ctx);
    if (!account) {
        return fail(Error::user(std::string(signInFirst)));
    }
    if (auto set = git(app, ctx, folder, inv::gitSetUserName(account->login)).result(); !set) {
        return fail(set.error());
    }
    if (auto set = git(app, ctx, folder, inv::gitSetUserEmail(noreplyAddress(*account))).result();
        !set) {
        return fail(set.error());
    }
    return {};
}

Result<bool> commitAll(App& app, const Context& ctx, const std::string& folder,
                       const std::string& message) {
    auto listed = changes(app, ctx, folder, ContentScan::on);
    if (!listed) {
        return fail(listed.error());
    }
    // The block check runs before the empty check, so a blocked entry fails the call even though
    // nothing gets staged.
    if (auto allowed = blockedList(*listed); !allowed) {
        return fail(allowed.error());
    }
    // A clean tree returns false before "git add", leaving the index untouched.
    if (listed->empty()) {
        return false;
    }
    if (auto added = git(app, ctx, folder, inv::gitAddAll()).result(); !added) {
        return fail(added.error());
    }
    // Raw, not trimmed: a name may begin or end with a blank.
    auto staged = run(app, ctx, folder, "git", inv::gitStagedNames()).result();
    if (!staged) {
        return fail(staged.error());
    }
    // What is staged now is exactly what the commit would hold: files that appeared or
    // changed since the scan are seen here.
    for (const std::string& name : splitNul(*staged)) {
        if (!blockedReason(folder, name, ContentScan::on).empty()) {
            (void)git(app, ctx, folder, inv::gitResetStaged());
            return fail(Error::user("Die Datei " + name + " darf nicht hochgeladen werden."));
        }
    }
    // A failed commit leaves the files staged and returns Git's error.
    if (auto committed = git(app, ctx, folder, inv::gitCommit(message)).result(); !committed) {
        return fail(committed.error());
    }
    return true;
}

Result<std::string> validCommitMessage(std::string_view text) {
    // Trimming comes first, so a description of only white space gets the default message.
    text = unicode::trimWhiteSpace(text);
    if (text.empty()) {
        return std::string(defaultCommitMessage);
    }
    // Counted and checked on decoded characters; an ill-formed subpart counts as one.
    std::size_t characters = 0;
    bool control = false;
    for (std::string_view rest = text; !rest.empty();) {
        const unicode::Rune r = unicode::decode(rest);
        // Counts decoded characters, not bytes: "é" (two UTF-8 bytes) counts as one.
        ++characters;
        control = control || isControl(r.value);
        rest.remove_prefix(r.width);
    }
    // Length is tested before control characters, so a 250-character text with a line feed gets
    // the length error.
    if (characters > maxCommitMessage) {
        return fail(Error::user("Die Beschreibung darf höchstens 200 Zeichen lang sein."));
    }
    if (control) {
        return fail(Error::user(
            "Die Beschreibung darf keine Zeilenumbrüche oder Steuerzeichen enthalten."));
    }
    return std::string(text);
}

Result<std::vector<fileChange>> changeList(App& app, const Context& ctx,
                                           const std::string& folder) {
    // Any failure to examine ".git" triggers ensureRepository. An existing ".git" skips it, so the
    // branch is not checked here.
    if (!files::examineNoFollow(toPath(folder) / ".git")) {
        if (auto ready = ensureRepository(app, ctx, folder); !ready) {
            return fail(ready.error());
        }
    }
    return changes(app, ctx, folder, ContentScan::on);
}

Result<boost::json::value> changesRecord(App& app, const Context& ctx, const std::string& folder,
                                         const std::vector<fileChange>& files) {
    // What the next push would send: everything on `main` before publishing, afterwards
    // what has not reached GitHub.
    PushScope scope = git(app, ctx, folder, inv::gitRemoteGetURL()).ok() ? PushScope::unpushed
                                                                         : PushScope::wholeBranch;
    auto blocked = blockedInCommits(app, ctx, folder, scope);
    if (!blocked) {
        return fail(blocked.error());
    }
    boost::json::object record{{"files", toJSONArray(files)}};
    // The key is omitted rather than sent as an empty array.
    if (!blocked->empty()) {
        record["blocked_in_commits"] = toJSONArray(*blocked);
    }
    return boost::json::value(std::move(record));
}

Result<boost::json::value> apiChanges(App& app, const Context& ctx, const ApiRequest& request) {
    auto body = decode<PathRequest>(request);
    if (!body) {
        return fail(body.error());
    }
    auto resolved = project(app, body->path);
    if (!resolved) {
        return fail(resolved.error());
    }
    auto listed = changeList(app, ctx, resolved->folder);
    if (!listed) {
        return fail(listed.error());
    }
    return changesRecord(app, ctx, resolved->folder, *listed);
}

} // namespace baulotse
