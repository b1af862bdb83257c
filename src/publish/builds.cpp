/*
 * Lists the GitHub Actions runs of a published project. builds finds the origin repository through
 * publishedRepo, runs the GitHub CLI's run list, and decodes its JSON array with parseRunList and
 * readRun. It keeps only the runs whose URL belongs to that repository and adds the current git
 * head. apiBuilds serves the request: it resolves the project path first and then serializes
 * BuildList::record. A malformed CLI answer fails the whole list with one technical message.
 */
#include "publish/builds.h"

#include "commands/invocations.h"
#include "commands/runner.h"
#include "internal/release/release.h"
#include "projects/project_list.h"
#include "server/api.h"
#include "server/endpoints.h"

#include <boost/json/parse.hpp>
#include <boost/json/value.hpp>
#include <optional>
#include <utility>

namespace baulotse {

namespace {

constexpr const char* unexpectedAnswer = "unerwartete Antwort von GitHub";

/// Reads a text field; null leaves it empty.
bool readText(const boost::json::value& v, std::string& out) {
    if (v.is_null()) {
        return true;
    }
    if (!v.is_string()) {
        return false;
    }
    out = std::string(v.get_string());
    return true;
}

/// The text member of `buildRun` read from `key`; null for any other key.
std::string buildRun::*textField(std::string_view key) {
    // Maps JSON keys to member pointers so that readRun can assign any of the eight text fields
    // through one code path; a key not listed here gives nullptr.
    static constexpr std::pair<std::string_view, std::string buildRun::*> fields[] = {
        {"status", &buildRun::status},
        {"conclusion", &buildRun::conclusion},
        {"url", &buildRun::url},
        {"headSha", &buildRun::headSha},
        {"displayTitle", &buildRun::displayTitle},
        {"event", &buildRun::event},
        {"headBranch", &buildRun::headBranch},
        {"workflowName", &buildRun::workflowName},
    };
    for (const auto& [name, member] : fields) {
        if (name == key) {
            return member;
        }
    }
    return nullptr;
}

/// One run of the list; nothing when a listed key has the wrong type.
std::optional<buildRun> readRun(const boost::json::value& v) {
    if (!v.is_object()) {
        return std::nullopt;
    }
    buildRun run;
    // createdAt is parsed into a Timestamp and formatted again at the end, so an absent or null
    // createdAt still gives the default Timestamp's formatted text rather than an empty string.
    release::Timestamp created;
    for (const auto& entry : v.get_object()) {
        const std::string_view key = entry.key();
        const boost::json::value& value = entry.value();
        bool ok = true;
        if (key == "databaseId") {
            // A databaseId that is not a signed 64-bit integer, such as a fraction or a large
            // unsigned number, makes the run invalid; null keeps the default.
            if (value.is_int64()) {
                run.databaseId = value.get_int64();
            } else {
                ok = value.is_null();
            }
        } else if (key == "createdAt") {
            if (value.is_string()) {
                auto parsed = release::Timestamp::Parse(value.get_string());
                ok = parsed.has_value();
                if (parsed) {
                    created = *parsed;
                }
            } else {
                ok = value.is_null();
            }
        } else if (std::string buildRun::*field = textField(key)) {
            ok = readText(value, run.*field);
        } // any other key is ignored
        if (!ok) {
            return std::nullopt;
        }
    }
    run.createdAt = created.Format();
    return run;
}

} // namespace

buildsResult BuildList::record() const {
    return {.runs = runs, .head = head, .actionsURL = repo.actionsURL()};
}

Result<std::vector<buildRun>> parseRunList(std::string_view output) {
    boost::system::error_code ec;
    boost::json::value document = boost::json::parse(output, ec);
    if (ec || !document.is_array()) {
        return fail(Error::technical(unexpectedAnswer));
    }
    std::vector<buildRun> runs;
    runs.reserve(document.get_array().size());
    for (const boost::json::value& item : document.get_array()) {
        std::optional<buildRun> run = readRun(item);
        // A single bad run rejects the whole list; it is not skipped.
        if (!run) {
            return fail(Error::technical(unexpectedAnswer));
        }
        runs.push_back(std::move(*run));
    }
    return runs;
}

Result<GitHubRepo> publishedRepo(App& app, const Context& ctx, const std::string& folder) {
    auto repo = originRepo(app, ctx, folder);
    if (!repo) {
        // Every failure of originRepo, whatever its cause, becomes this one user message.
        return fail(Error::user("Bitte das Projekt zuerst auf GitHub veröffentlichen."));
    }
    return repo;
}

Result<BuildList> builds(App& app, const Context& ctx, const std::string& folder) {
    auto repo = publishedRepo(app, ctx, folder);
    if (!repo) {
        return fail(repo.error());
    }
    auto output =
        run(app, ctx, folder, "gh", invocations::ghRunList(repo->owner, repo->name)).result();
    if (!output) {
        return fail(output.error());
    }
    auto listed = parseRunList(*output);
    if (!listed) {
        return fail(listed.error());
    }
    BuildList list{.repo = *repo, .runs = {}, .head = {}};
    const std::string prefix = repo->runURLPrefix();
    for (buildRun& r : *listed) {
        // Runs whose URL lies outside this repository's run URL prefix are dropped from the list.
        if (r.url.starts_with(prefix)) {
            list.runs.push_back(std::move(r));
        }
    }
    // The head commit is optional: if git fails, head stays empty and the list is still returned.
    if (auto head = git(app, ctx, folder, invocations::gitHead()).result(); head) {
        list.head = *head;
    }
    return list;
}

Result<boost::json::value> apiBuilds(App& app, const Context& ctx, const ApiRequest& request) {
    auto body = decode<PathRequest>(request);
    if (!body) {
        return fail(body.error());
    }
    // The path must name a known project, and git and gh then run in that project's resolved
    // folder rather than in the request's text.
    auto found = project(app, body->path);
    if (!found) {
        return fail(found.error());
    }
    auto list = builds(app, ctx, found->folder);
    if (!list) {
        return fail(list.error());
    }
    return boost::json::value(toJSON(list->record()));
}

} // namespace baulotse
