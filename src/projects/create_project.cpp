/*
 * Turns a name and a parent folder into a registered project. createProject runs the checks that
 * need no writing first (name, parent, a fresh manifest, the downloaded archive), then creates the
 * folder, extracts the template, renames the package entries and writes the marker. A RemovalGuard
 * deletes the folder on every early return until it is disarmed after the Git step. After that the
 * folder's canonical path is registered and its row comes from `inspect`. apiCreate only decodes
 * the request body and forwards its parent and name.
 */
#include "projects/create_project.h"

#include "base/log.h"
#include "base/text.h"
#include "commands/invocations.h"
#include "commands/runner.h"
#include "internal/templatezip/templatezip.h"
#include "platform/files.h"
#include "projects/paths.h"
#include "projects/project_list.h"
#include "projects/project_meta.h"
#include "projects/project_names.h"
#include "projects/registry.h"
#include "server/api.h"
#include "server/endpoints.h"
#include "template/template_client.h"

#include <array>
#include <filesystem>

namespace baulotse {

namespace {

/// Deletes a project folder that creation made but could not finish; success disarms it.
class RemovalGuard {
public:
    explicit RemovalGuard(std::filesystem::path folder) : folder_(std::move(folder)) {}
    // Copying is deleted so that no second guard can remove a folder that the first one has
    // already been told to keep.
    RemovalGuard(const RemovalGuard&) = delete;
    RemovalGuard& operator=(const RemovalGuard&) = delete;
    // Removes the whole tree, including whatever extraction had written so far.
    ~RemovalGuard() {
        if (armed_) {
            std::error_code ignored; // nothing more can be done about a folder that stays
            std::filesystem::remove_all(folder_, ignored);
        }
    }
    void disarm() { armed_ = false; }

private:
    std::filesystem::path folder_;
    bool armed_ = true;
};

// Counts non-overlapping matches, resuming after the end of each one, the same way replaceAll
// walks the text. For example, "aaaa" with "aa" gives 2, not 3.
std::size_t countOccurrences(std::string_view text, std::string_view needle) {
    std::size_t count = 0;
    for (std::size_t at = text.find(needle); at != std::string_view::npos;
         at = text.find(needle, at + needle.size())) {
        ++count;
    }
    return count;
}

// Copies the text between matches and puts `to` in place of each match, left to right and without
// overlap. This means the count checked by renameTemplate equals the number of replacements made.
// For example, "a-x-a" with "a" replaced by "b" gives "b-x-b".
std::string replaceAll(std::string_view text, std::string_view from, std::string_view to) {
    std::string out;
    std::size_t start = 0;
    for (std::size_t at = text.find(from); at != std::string_view::npos;
         at = text.find(from, start)) {
        out.append(text.substr(start, at - start));
        out.append(to);
        start = at + from.size();
    }
    out.append(text.substr(start));
    return out;
}

} // namespace

// Each file is read whole and checked before it is written. A file with the wrong count is left
// unchanged. If the lock file fails, "package.json" has already been rewritten; inside
// createProject, the guard then removes the whole folder.
Status renameTemplate(const std::string& folder, const std::string& name) {
    struct PackageFile {
        std::string_view file;
        std::size_t expected;
    };
    constexpr std::array<PackageFile, 2> packageFiles = {PackageFile{"package.json", 1},
                                                         PackageFile{"package-lock.json", 2}};
    // Only the value changes: the key and quoting stay. For example, name "haus" gives "\"name\":
    // \"haus\"".
    const std::string renamed = "\"name\": \"" + name + "\"";
    for (const auto& [file, expected] : packageFiles) {
        const std::filesystem::path path = toPath(folder) / toPath(file);
        auto text = files::readFile(path);
        if (!text) {
            return fail(text.error());
        }
        // The count must match exactly, so a template that is missing the entry or holds it extra
        // times is refused before anything is replaced.
        if (countOccurrences(*text, templatePackageEntry) != expected) {
            return fail(Error::user("Die Vorlage hat ein unerwartetes Format (" +
                                    std::string(file) + ")."));
        }
        auto written = files::writeFile(path, replaceAll(*text, templatePackageEntry, renamed),
                                        files::Access::shared);
        if (!written) {
            return written;
        }
    }
    return {};
}

// The file is created exclusively, so an existing file at `path` makes this fail without touching
// that file.
Status writeExclusive(const std::string& path, std::string_view bytes) {
    auto file = files::createExclusive(toPath(path), files::Access::shared);
    if (!file) {
        return fail(file.error());
    }
    Status written = file->write(bytes);
    // Close runs even after a failed write so that the file is not left open.
    Status closed = file->close();
    // For example, a failed write followed by a successful close returns the write error; a
    // successful write returns whatever close reported.
    return written ? closed : written;
}

Result<projectInfo> createProject(App& app, const Context& ctx, const std::string& parent,
                                  const std::string& name) {
    // slugError returns an empty message for a valid name.
    if (std::string message = slugError(name); !message.empty()) {
        return fail(Error::user(message));
    }
    if (parent.empty() || !isAbsolutePath(parent)) {
        return fail(Error::user("Bitte einen Speicherort auswählen."));
    }
    // The cleaned form is used both for the default-parent comparison and as the base of the
    // project folder.
    const std::string cleanParent = cleanPath(parent);

    // The network comes first: nothing is written before the template is in memory.
    app.progress.step("Vorlage wird geladen …", Cancel::allowed);
    auto current = manifest(app, ctx, Freshness::fresh);
    if (!current) {
        return fail(current.error());
    }
    // The manifest's Template entry supplies both the archive to download and the version recorded
    // in the marker.
    const release::Manifest& verified = **current;
    auto archive = download(app, ctx, verified.Template);
    if (!archive) {
        return fail(archive.error());
    }

    app.progress.step("Vorlage wird geprüft …", Cancel::allowed);
    // Only the default parent is made when it is missing; any other parent must already exist,
    // which is checked next.
    if (samePath(cleanParent, defaultParent(app))) {
        if (!files::createDirectories(toPath(cleanParent), files::Access::shared)) {
            return fail(
                Error::user("Der Ordner " + cleanParent + " konnte nicht angelegt werden."));
        }
    }
    std::error_code ec;
    // With an error code, is_directory reports false on failure, so a parent that cannot be
    // examined is reported as not existing.
    if (!std::filesystem::is_directory(toPath(cleanParent), ec)) {
        return fail(Error::user("Der Speicherort " + cleanParent + " existiert nicht."));
    }

    app.progress.step("Dateien werden angelegt …", Cancel::allowed);
    const std::string folder = joinPath(cleanParent, name);
    // A single createDirectory, not createDirectories, so an existing folder of that name becomes
    // the file_exists message instead of being reused.
    if (auto made = files::createDirectory(toPath(folder), files::Access::shared); !made) {
        if (made.error().code() == std::errc::file_exists) {
            return fail(Error::user("Dort gibt es bereits einen Ordner „" + name +
                                    "“. Bitte einen anderen Namen wählen."));
        }
        return fail(Error::user("Der Projektordner konnte nicht angelegt werden: " +
                                made.error().message()));
    }
    // The guard exists only after this call has created the folder, so a folder that was already
    // there is never removed.
    RemovalGuard guard(toPath(folder));

    if (auto extracted = templatezip::Extract(std::string_view(*archive), toPath(folder));
        !extracted) {
        return fail(
            Error::user("Die Vorlage konnte nicht entpackt werden: " + extracted.error().message));
    }
    if (auto renamed = renameTemplate(folder, name); !renamed) {
        return fail(renamed.error());
    }
    // Version 1 is the only version parseProjectMeta accepts.
    const projectMeta meta{
        .version = 1, .project = name, .templateVersion = verified.Template.Version};
    // Because the write is exclusive, an archive that itself contained a marker file makes
    // creation fail here.
    if (auto marked = writeExclusive(joinPath(folder, markerFileName), marshalProjectMeta(meta));
        !marked) {
        return fail(marked.error());
    }
    // From here on the project is finished and kept: a stop that came before this step
    // still removes the folder, none can come after it.
    app.progress.step("Git wird eingerichtet …", Cancel::no);
    // This is the last check for a stop. A stop found here still returns through the armed guard
    // and deletes the folder.
    if (std::optional<Error> ended = ctx.err()) {
        return fail(*ended);
    }
    // Git is optional: without the tool the project is created without a repository.
    if (app.platform->findTool("git")) {
        RunResult init = run(app, ctx, folder, "git", invocations::gitInit());
        if (!init.ok()) {
            // The project works without a repository; publishing sets one up later.
            logLine("git init failed: " + init.error->message());
        }
    }
    guard.disarm();

    // The registry stores the canonical form, which is also the path the returned row carries.
    auto canonical = canonicalPath(folder);
    if (!canonical) {
        return fail(canonical.error());
    }
    if (auto added = app.registry.add(*canonical); !added) {
        return fail(added.error());
    }
    // inspect never fails, so the result here is always a row.
    return inspect(app, ctx, *canonical);
}

Result<boost::json::value> apiCreate(App& app, const Context& ctx, const ApiRequest& request) {
    auto body = decode<CreateRequest>(request);
    if (!body) {
        return fail(body.error());
    }
    auto created = createProject(app, ctx, body->parent, body->name);
    if (!created) {
        return fail(created.error());
    }
    return boost::json::value(toJSON(*created));
}

} // namespace baulotse
