/*
 * Builds the project list and its API handlers. inspectRow turns one folder into a row from its
 * marker and, when a ".git" folder exists, from Git. inspectAll spreads the rows over threads that
 * claim indices from a shared atomic counter. `project` turns a request path into a registered
 * folder with a valid marker. The add and remove handlers change only the registry; files are
 * never deleted.
 */
#include "projects/project_list.h"

#include "base/text.h"
#include "projects/paths.h"
#include "projects/registry.h"
#include "publish/changes.h"
#include "server/api.h"
#include "server/endpoints.h"
#include "template/template_client.h"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <thread>

namespace baulotse {

namespace {

constexpr const char* problemText = "Der Ordner fehlt oder ist kein Projekt des Baulotsen.";

/// `inspect` with the operator's domain given, so that a list reads it once.
projectInfo inspectRow(App& app, const Context& ctx, const std::string& folder,
                       const std::string& operatorDomain) {
    // The row starts with the folder's base name, which the marker's project name replaces when
    // the marker can be read.
    projectInfo row;
    row.path = folder;
    row.name = baseName(folder);
    auto meta = readProjectMeta(folder);
    if (!meta) {
        // `missing` is set only for a not-found error; other read or parse failures show the
        // problem text alone.
        row.missing = meta.error().notFound();
        row.problem = problemText;
        return row;
    }
    row.name = meta->project;
    row.templateVersion = meta->templateVersion;
    row.website = "https://" + meta->project + "." + operatorDomain;

    std::error_code ec;
    // If the check itself fails, the folder is treated as having no ".git", so the row keeps no
    // Git fields.
    if (!std::filesystem::is_directory(toPath(folder) / ".git", ec)) {
        return row;
    }
    row.hasGit = true;
    if (auto repo = originRepo(app, ctx, folder)) {
        row.repoURL = repo->webURL();
        row.actionsURL = repo->actionsURL();
    }
    if (auto list = changes(app, ctx, folder, ContentScan::off)) {
        row.changes = static_cast<std::int64_t>(list->size());
    }
    return row;
}

} // namespace

Result<ResolvedProject> project(App& app, const std::string& requested) {
    std::optional<std::string> folder = app.registry.lookup(requested);
    if (!folder) {
        return fail(Error::user("Unbekanntes Projekt. Bitte die Liste aktualisieren."));
    }
    auto meta = readProjectMeta(*folder);
    if (!meta) {
        return fail(Error::user("Der Projektordner fehlt oder wurde verändert."));
    }
    return ResolvedProject{.folder = std::move(*folder), .meta = std::move(*meta)};
}

projectInfo inspect(App& app, const Context& ctx, const std::string& folder) {
    return inspectRow(app, ctx, folder, domain(app));
}

std::vector<projectInfo> inspectAll(App& app, const Context& ctx,
                                    const std::vector<std::string>& folders,
                                    const ListOptions& options) {
    const std::string operatorDomain = domain(app);
    std::vector<projectInfo> rows(folders.size());
    // Each call of next++ hands out a distinct index, so every row is written by exactly one
    // thread and `rows` needs no lock.
    std::atomic<std::size_t> next{0};
    auto work = [&] {
        for (std::size_t i = next++; i < folders.size(); i = next++) {
            rows[i] = inspectRow(app, ctx, folders[i], operatorDomain);
        }
    };
    // A parallel value of 0 counts as 1, and there are never more workers than folders. For
    // example, parallel 4 with 2 folders starts one jthread and the caller does the rest; with no
    // folders no thread starts.
    std::size_t helpers = std::min(std::max<std::size_t>(options.parallel, 1), folders.size());
    std::vector<std::jthread> threads;
    for (std::size_t t = 1; t < helpers; ++t) {
        threads.emplace_back(work);
    }
    // The calling thread works too, so `helpers` counts the caller.
    work();
    return rows; // the jthreads have joined before `rows` is returned
}

Result<boost::json::value> apiProjects(App& app, const Context& ctx, const ApiRequest&) {
    std::vector<projectInfo> rows = inspectAll(app, ctx, app.registry.list());
    return boost::json::value(sortedObject({
        {"projects", toJSONArray(rows)},
        {"default_parent", boost::json::value(defaultParent(app))},
        {"domain", boost::json::value(domain(app))},
    }));
}

Result<boost::json::value> apiAddExisting(App& app, const Context& ctx, const ApiRequest&) {
    auto picked = app.platform->pickFolder(defaultParent(app));
    if (!picked) {
        return fail(picked.error());
    }
    // An empty result from the folder picker answers JSON null and registers nothing.
    if (picked->empty()) {
        return nullptr;
    }
    auto folder = canonicalPath(*picked);
    if (!folder) {
        return fail(folder.error());
    }
    // Only a folder whose marker parses can be added.
    if (!readProjectMeta(*folder)) {
        return fail(Error::user("Dieser Ordner ist kein Projekt des Baulotsen. Bitte den "
                                "Projektordner selbst auswählen."));
    }
    if (auto added = app.registry.add(*folder); !added) {
        return fail(added.error());
    }
    return boost::json::value(toJSON(inspect(app, ctx, *folder)));
}

Result<boost::json::value> apiRemove(App& app, const Context&, const ApiRequest& request) {
    auto body = decode<PathRequest>(request);
    if (!body) {
        return fail(body.error());
    }
    // The lookup turns the request text into the registered form, which is the path then removed.
    std::optional<std::string> folder = app.registry.lookup(body->path);
    if (!folder) {
        return fail(Error::user("Unbekanntes Projekt."));
    }
    if (auto removed = app.registry.remove(*folder); !removed) {
        return fail(removed.error());
    }
    return boost::json::value("Aus der Liste entfernt. Die Dateien bleiben erhalten.");
}

} // namespace baulotse
