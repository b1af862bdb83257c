#include "publish/sync.h"

#include "base/text.h"
#include "commands/invocations.h"
#include "commands/runner.h"
#include "platform/files.h"
#include "publish/push_check.h"

#include <charconv>
#include <vector>

namespace baulotse {

namespace inv = invocations;

namespace {

/// A count that Git printed, or nothing.
std::optional<std::size_t> count(const std::string& text) {
    std::size_t n = 0;
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
    if (ec != std::errc() || ptr != text.data() + text.size()) {
        return std::nullopt;
    }
    return n;
}

/// Takes GitHub's newer commits into the local `main`: a fast-forward when there is nothing
/// local, else a replay of the local commits on top of them.
Status takeNewerCommits(App& app, const Context& ctx, const std::string& folder,
                        std::size_t localCommits) {
    if (localCommits == 0) {
        if (auto forwarded = git(app, ctx, folder, inv::gitFastForwardToOrigin()).result();
            !forwarded) {
            return fail(forwarded.error());
        }
        return {};
    }
    RunResult replayed = git(app, ctx, folder, inv::gitRebaseOntoOrigin());
    if (replayed.ok()) {
        return {};
    }
    // Both sides changed the same lines: give the repository back exactly as it was.
    RunResult conflicts = run(app, ctx, folder, "git", inv::gitConflictNames());
    (void)git(app, ctx, folder, inv::gitRebaseAbort());
    std::string names;
    for (std::string_view name : splitOn(conflicts.output, '\0')) {
        if (!name.empty()) {
            names += (names.empty() ? "" : ", ") + std::string(name);
        }
    }
    if (!conflicts.ok() || names.empty()) {
        return fail(*replayed.error);
    }
    return fail(Error::user(
        "Auf GitHub gibt es neuere Änderungen an denselben Stellen: " + names +
        ". Der Baulotse kann sie nicht selbst zusammenführen. Bitte in VS Code unter "
        "„Quellcodeverwaltung“ „Pull“ wählen und die markierten Stellen klären, oder den "
        "Betreiber fragen."));
}

/// Git's push of `main`, which the user may stop while it runs (and only then: a stopped
/// fetch or replay could leave the repository half-way). A stopped push loses nothing; the
/// commits wait for the next one.
RunResult stoppablePush(App& app, const Context& ctx, const std::string& folder) {
    app.progress.step(uploadingStep, Cancel::allowed);
    RunResult pushed = git(app, ctx, folder, inv::gitPushMain());
    app.progress.step(uploadingStep, Cancel::no);
    return pushed;
}

} // namespace

Status checkNothingUnfinished(App& app, const Context& ctx, const std::string& folder) {
    auto paths = git(app, ctx, folder, inv::gitUnfinishedStatePaths()).result();
    if (!paths) {
        return {}; // not a repository yet: nothing can be unfinished
    }
    for (std::string_view line : splitOn(*paths, '\n')) {
        std::string_view path = trimSpace(line);
        if (!path.empty() && files::examineNoFollow(toPath(folder) / toPath(path))) {
            return fail(Error::user(
                "Im Projekt ist ein Zusammenführen von Änderungen nicht abgeschlossen. Bitte in "
                "VS Code unter „Quellcodeverwaltung“ abschließen oder abbrechen und dann erneut "
                "hochladen."));
        }
    }
    return {};
}

Result<std::size_t> pushMain(App& app, const Context& ctx, const std::string& folder) {
    if (auto clean = checkCommitsToPush(app, ctx, folder, PushScope::unpushed); !clean) {
        return fail(clean.error());
    }
    RunResult pushed = stoppablePush(app, ctx, folder);
    if (pushed.ok()) {
        return 0;
    }
    // Refused because GitHub has commits that are not here? Ask Git rather than its words.
    if (!git(app, ctx, folder, inv::gitFetchMain()).ok() ||
        git(app, ctx, folder, inv::gitOriginIsInMain()).ok()) {
        return fail(*pushed.error);
    }
    auto newer =
        git(app, ctx, folder, inv::gitCountCommits("refs/heads/main..refs/remotes/origin/main"))
            .result();
    auto local =
        git(app, ctx, folder, inv::gitCountCommits("refs/remotes/origin/main..refs/heads/main"))
            .result();
    if (!newer || !local) {
        return fail(!newer ? newer.error() : local.error());
    }
    auto taken = count(*newer);
    auto localCommits = count(*local);
    if (!taken || !localCommits) {
        return fail(*pushed.error);
    }
    if (auto took = takeNewerCommits(app, ctx, folder, *localCommits); !took) {
        return fail(took.error());
    }
    // What goes out now is the replayed local commits: only they are the user's to check.
    if (auto clean = checkCommitsToPush(app, ctx, folder, PushScope::unpushed); !clean) {
        return fail(clean.error());
    }
    if (auto again = stoppablePush(app, ctx, folder).result(); !again) {
        return fail(again.error());
    }
    return *taken;
}

std::string takenSentence(std::size_t taken) {
    if (taken == 0) {
        return {};
    }
    if (taken == 1) {
        return " Vorher wurde eine neuere Änderung von GitHub übernommen.";
    }
    return " Vorher wurden " + std::to_string(taken) + " neuere Änderungen von GitHub übernommen.";
}

} // namespace baulotse
