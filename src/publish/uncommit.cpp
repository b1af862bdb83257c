#include "publish/uncommit.h"

#include "base/text.h"
#include "commands/invocations.h"
#include "commands/repository_settings.h"
#include "commands/runner.h"
#include "projects/project_list.h"
#include "publish/changes.h"
#include "publish/repository.h"
#include "server/endpoints.h"

#include <unordered_set>

namespace baulotse {

namespace inv = invocations;

namespace {

/// The lines of `text`, empty ones dropped.
std::vector<std::string> lines(std::string_view text) {
    std::vector<std::string> out;
    for (std::string_view line : splitOn(text, '\n')) {
        if (!line.empty()) {
            out.emplace_back(line);
        }
    }
    return out;
}

} // namespace

Status uncommit(App& app, const Context& ctx, const std::string& folder) {
    if (auto sealed = checkRepositorySettings(app, ctx, folder); !sealed) {
        return fail(sealed.error());
    }
    auto branch = git(app, ctx, folder, inv::gitCurrentBranch()).result();
    if (!branch || *branch != mainBranch) {
        return fail(Error::user(std::string(switchToMain)));
    }
    auto tip = git(app, ctx, folder, inv::gitVerifyMain()).result();
    if (!tip) {
        return {}; // no commit at all: nothing to take back
    }
    auto unpushed = git(app, ctx, folder, inv::gitUnpushedCommits()).result();
    if (!unpushed) {
        return fail(unpushed.error());
    }
    std::vector<std::string> listed = lines(*unpushed);
    if (listed.empty()) {
        return {};
    }
    const std::unordered_set<std::string> local(listed.begin(), listed.end());

    // The newest commit along `main` that GitHub has already.
    auto chain = git(app, ctx, folder, inv::gitFirstParents()).result();
    if (!chain) {
        return fail(chain.error());
    }
    for (std::string& commit : lines(*chain)) {
        if (!local.contains(commit)) {
            if (auto reset = git(app, ctx, folder, inv::gitUnstageTo(commit)).result(); !reset) {
                return fail(reset.error());
            }
            return {};
        }
    }
    // GitHub has nothing of `main`: back to before the first commit.
    if (auto deleted = git(app, ctx, folder, inv::gitDeleteMain(*tip)).result(); !deleted) {
        return fail(deleted.error());
    }
    if (auto emptied = git(app, ctx, folder, inv::gitEmptyIndex()).result(); !emptied) {
        return fail(emptied.error());
    }
    return {};
}

Result<boost::json::value> apiUncommit(App& app, const Context& ctx, const ApiRequest& request) {
    auto body = decode<PathRequest>(request);
    if (!body) {
        return fail(body.error());
    }
    auto resolved = project(app, body->path);
    if (!resolved) {
        return fail(resolved.error());
    }
    if (auto undone = uncommit(app, ctx, resolved->folder); !undone) {
        return fail(undone.error());
    }
    auto listed = changeList(app, ctx, resolved->folder);
    if (!listed) {
        return fail(listed.error());
    }
    return changesRecord(app, ctx, resolved->folder, *listed);
}

} // namespace baulotse
