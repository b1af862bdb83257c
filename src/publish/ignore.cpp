/*
 * Turns a relative path into an anchored, escaped .gitignore line and appends it to the project's
 * .gitignore, but only for a file that the current change list shows as new and blocked. apiIgnore
 * decodes the request, resolves the project folder and answers with the record of the change list
 * read again after the append, with contents scanned.
 */
#include "publish/ignore.h"

#include "base/text.h"
#include "platform/files.h"
#include "projects/project_list.h"
#include "publish/changes.h"
#include "publish/repository.h"
#include "server/endpoints.h"

#include <fstream>

namespace baulotse {

namespace {

constexpr std::string_view cannotIgnore = "Diese Datei kann nicht ausgeschlossen werden.";

} // namespace

std::string gitignoreLine(std::string_view path) {
    if (path.empty()) {
        return {};
    }
    // The loop runs until start passes the end, so a trailing "/" still yields a final empty
    // element and is refused, as are a leading "/" and "//"; for "a/" the elements are "a" and "",
    // and the result is empty.
    for (std::size_t start = 0; start <= path.size();) {
        std::size_t end = path.find('/', start);
        if (end == std::string_view::npos) {
            end = path.size();
        }
        std::string_view element = path.substr(start, end - start);
        if (element.empty() || element == "." || element == "..") {
            return {};
        }
        start = end + 1;
    }
    std::string line = "/";
    std::size_t trailingBlanks = 0;
    while (trailingBlanks < path.size() && path[path.size() - 1 - trailingBlanks] == ' ') {
        ++trailingBlanks;
    }
    for (std::size_t i = 0; i < path.size(); ++i) {
        const char c = path[i];
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
            return {}; // a line of .gitignore cannot hold a line break
        }
        const bool special = c == '\\' || c == '*' || c == '?' || c == '[' || c == ']' ||
                             c == '!' || (c == '#' && i == 0) ||
                             (c == ' ' && i >= path.size() - trailingBlanks);
        if (special) {
            line += '\\';
        }
        line += c;
    }
    return line;
}

Result<std::vector<fileChange>> ignoreFile(App& app, const Context& ctx, const std::string& folder,
                                           std::string_view file) {
    auto listed = changeList(app, ctx, folder);
    if (!listed) {
        return fail(listed.error());
    }
    bool found = false;
    for (const fileChange& change : *listed) {
        // All three conditions must hold. Because the path must match exactly, a folder name does
        // not match the files under it, and a file that is tracked, deleted or not blocked cannot
        // be ignored this way.
        if (change.path == file && change.status == statusNew && !change.blocked.empty()) {
            found = true;
            break;
        }
    }
    const std::string line = gitignoreLine(file);
    if (!found || line.empty()) {
        return fail(Error::user(std::string(cannotIgnore)));
    }

    const std::filesystem::path ignorePath = toPath(folder) / ".gitignore";
    std::string before;
    if (auto entry = files::examineNoFollow(ignorePath); entry) {
        // Never write through a link or into anything but a plain file.
        if (entry->type != files::Entry::Type::regular) {
            return fail(Error::user(std::string(cannotIgnore)));
        }
        auto text = files::readFile(ignorePath);
        if (!text) {
            return fail(text.error());
        }
        before = std::move(*text);
    } else if (!entry.error().notFound()) {
        return fail(entry.error());
    }
    // A file that ends in "node_modules" with no line feed gets "\n/.env\n" appended for ".env",
    // so the new line never joins the old last one.
    std::string added = before.empty() || before.back() == '\n' ? "" : "\n";
    added += line + "\n";
    std::ofstream out(ignorePath, std::ios::binary | std::ios::app);
    out << added;
    out.close();
    if (!out) {
        return fail(Error::technical("writing .gitignore failed"));
    }
    // The list is read again after the write, so the result reflects the new line.
    return changes(app, ctx, folder, ContentScan::on);
}

Result<boost::json::value> apiIgnore(App& app, const Context& ctx, const ApiRequest& request) {
    auto body = decode<IgnoreRequest>(request);
    if (!body) {
        return fail(body.error());
    }
    auto resolved = project(app, body->path);
    if (!resolved) {
        return fail(resolved.error());
    }
    auto listed = ignoreFile(app, ctx, resolved->folder, body->file);
    if (!listed) {
        return fail(listed.error());
    }
    return changesRecord(app, ctx, resolved->folder, *listed);
}

} // namespace baulotse
