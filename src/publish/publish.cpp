/*
 * Publishes a project folder as a new private GitHub repository and later uploads its changes,
 * with an API handler for each that decodes the request and resolves the folder through the
 * project list. publish checks the account and the local repository, makes the first commit,
 * checks every commit and then has "gh" create the repository before it invites the operator.
 * upload checks the message, the remote and the branch, then commits and pushes main.
 */
#include "publish/publish.h"

#include "base/log.h"
#include "base/text.h"
#include "commands/invocations.h"
#include "commands/runner.h"
#include "commands/tools.h"
#include "internal/release/release.h"
#include "internal/unicode/unicode.h"
#include "projects/project_list.h"
#include "publish/changes.h"
#include "publish/push_check.h"
#include "publish/repository.h"
#include "publish/sync.h"
#include "server/endpoints.h"
#include "template/template_client.h"

namespace baulotse {

namespace inv = invocations;

namespace {

constexpr std::string_view publishedMessage =
    "Privat auf GitHub veröffentlicht. Der erste Build startet jetzt automatisch.";
constexpr std::string_view invitedSentence = " Der Betreiber wurde mit Leserechten eingeladen.";
constexpr std::string_view uploadedMessage =
    "Hochgeladen. GitHub prüft und baut die neue Version jetzt.";
constexpr std::string_view nothingNewMessage =
    "Es gab keine neuen Änderungen. Der bisherige Stand ist auf GitHub.";

/// The operator account to invite, or empty when there is none to invite.
std::string operatorToInvite(App& app, const std::string& login) {
    // The cached manifest may be absent. Without it, without an operator account, or when the
    // operator is the user ("Team" and "team" count as the same), nobody is invited.
    std::shared_ptr<const release::Manifest> manifest = cachedManifest(app);
    if (!manifest || manifest->OperatorGitHub.empty() ||
        asciiLower(manifest->OperatorGitHub) == asciiLower(login)) {
        return {};
    }
    return manifest->OperatorGitHub;
}

} // namespace

Result<publishResult> publish(App& app, const Context& ctx, const std::string& folder,
                              const projectMeta& meta) {
    app.progress.step("Dateien werden geprüft …");
    // Any failure to read the signed-in account is answered with the request to sign in, whatever
    // its cause.
    auto account = githubUser(app, ctx);
    if (!account) {
        return fail(Error::user(std::string(signInFirst)));
    }
    if (auto ready = ensureRepository(app, ctx, folder); !ready) {
        return fail(ready.error());
    }
    // A successful query for the remote address means the project is already connected, so this
    // path refuses it and points to the upload instead.
    if (git(app, ctx, folder, inv::gitRemoteGetURL()).ok()) {
        return fail(Error::user("Dieses Projekt ist bereits mit GitHub verbunden. Bitte "
                                "„Änderungen hochladen“ verwenden."));
    }
    if (auto identity = ensureIdentity(app, ctx, folder); !identity) {
        return fail(identity.error());
    }
    app.progress.step("Version wird gespeichert …");
    if (auto committed = commitAll(app, ctx, folder, std::string(firstCommitMessage)); !committed) {
        return fail(committed.error());
    }
    // This is checked after committing, because only then is it known whether the branch has any
    // commit at all; without HEAD there is nothing to push.
    if (!git(app, ctx, folder, inv::gitVerifyHead()).ok()) {
        return fail(Error::user("Es gibt keine Dateien zum Veröffentlichen."));
    }
    // The repository is created together with the push of the whole history: nothing may
    // be blocked in any commit before it exists.
    if (auto clean = checkCommitsToPush(app, ctx, folder, PushScope::wholeBranch); !clean) {
        return fail(clean.error());
    }
    app.progress.step("Repository wird auf GitHub angelegt …");
    RunResult created = run(app, ctx, folder, "gh",
                            inv::ghRepoCreate(meta.project, std::string(repositoryDescription)));
    if (!created.ok()) {
        // The CLI's error text is searched for "already exists" in lower case, which turns a name
        // clash into a user error naming the project. Every other failure is returned unchanged.
        if (unicode::lowerCase(created.error->message()).find("already exists") !=
            std::string::npos) {
            return fail(Error::user("In deinem GitHub-Konto gibt es bereits ein Repository „" +
                                    meta.project +
                                    "“. Bitte das Projekt mit einem anderen Namen neu erstellen."));
        }
        return fail(*created.error);
    }

    // The addresses are built from the signed-in login and the project name, not read back from
    // the new remote.
    GitHubRepo repo{.owner = account->login, .name = meta.project};
    publishResult result{.repoURL = repo.webURL(),
                         .actionsURL = repo.actionsURL(),
                         .message = std::string(publishedMessage),
                         .warning = {}};
    if (std::string operatorAccount = operatorToInvite(app, account->login);
        !operatorAccount.empty()) {
        app.progress.step("Betreiber wird eingeladen …");
        // By this point the repository already exists, so a failed invitation only adds a warning
        // and does not fail publishing.
        RunResult invited = run(app, ctx, folder, "gh",
                                inv::ghInviteReader(repo.owner, repo.name, operatorAccount));
        if (invited.ok()) {
            result.message += invitedSentence;
        } else {
            logLine("operator invitation failed: " + invited.error->message());
            result.warning = "Der Betreiber konnte nicht automatisch eingeladen werden. Bitte " +
                             operatorAccount + " in GitHub mit Leserechten einladen.";
        }
    }
    return result;
}

Result<uploadResult> upload(App& app, const Context& ctx, const std::string& folder,
                            std::string_view description) {
    app.progress.step("Dateien werden geprüft …");
    // The description is checked before any Git call, so a rejected message leaves the repository
    // untouched.
    auto message = validCommitMessage(description);
    if (!message) {
        return fail(message.error());
    }
    // Any error of originRepo, a runner failure included, becomes the same request to publish
    // first.
    if (!originRepo(app, ctx, folder)) {
        return fail(Error::user("Bitte das Projekt zuerst auf GitHub veröffentlichen."));
    }
    // Before the branch: an unfinished rebase leaves no branch checked out.
    if (auto finished = checkNothingUnfinished(app, ctx, folder); !finished) {
        return fail(finished.error());
    }
    // A failed branch query gets the same answer as a branch other than main.
    auto branch = git(app, ctx, folder, inv::gitCurrentBranch()).result();
    if (!branch || *branch != mainBranch) {
        return fail(Error::user(std::string(switchToMain)));
    }
    if (auto identity = ensureIdentity(app, ctx, folder); !identity) {
        return fail(identity.error());
    }
    app.progress.step("Version wird gespeichert …");
    auto committed = commitAll(app, ctx, folder, *message);
    if (!committed) {
        return fail(committed.error());
    }
    // Also without a new commit: earlier commits that never reached GitHub go out now, and
    // each of them is checked first, wherever it was made.
    app.progress.step(uploadingStep);
    auto taken = pushMain(app, ctx, folder);
    if (!taken) {
        return fail(taken.error());
    }
    // The short id is read after the push, so the result names the current HEAD whether or not a
    // new commit was made.
    auto head = git(app, ctx, folder, inv::gitShortHead()).result();
    if (!head) {
        return fail(head.error());
    }
    // `committed` chooses between the two messages, and the sentence from takenSentence about the
    // push is appended to either one.
    return uploadResult{.commit = *head,
                        .committed = *committed,
                        .message = std::string(*committed ? uploadedMessage : nothingNewMessage) +
                                   takenSentence(*taken)};
}

Result<boost::json::value> apiPublish(App& app, const Context& ctx, const ApiRequest& request) {
    auto body = decode<PathRequest>(request);
    if (!body) {
        return fail(body.error());
    }
    auto resolved = project(app, body->path);
    if (!resolved) {
        return fail(resolved.error());
    }
    // The invitation needs the operator's account; without a current manifest the last
    // verified one still serves.
    if (auto fresh = manifest(app, ctx); !fresh) {
        logLine("publishing without current manifest: " + fresh.error().message());
    }
    auto result = publish(app, ctx, resolved->folder, resolved->meta);
    if (!result) {
        return fail(result.error());
    }
    return boost::json::value(toJSON(*result));
}

Result<boost::json::value> apiUpload(App& app, const Context& ctx, const ApiRequest& request) {
    auto body = decode<UploadRequest>(request);
    if (!body) {
        return fail(body.error());
    }
    auto resolved = project(app, body->path);
    if (!resolved) {
        return fail(resolved.error());
    }
    // The folder comes from the resolved project rather than from the request itself, and the
    // request's message goes through upload's own validation.
    auto result = upload(app, ctx, resolved->folder, body->message);
    if (!result) {
        return fail(result.error());
    }
    return boost::json::value(toJSON(*result));
}

} // namespace baulotse
