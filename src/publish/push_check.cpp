#include "publish/push_check.h"

#include "commands/runner.h"
#include "publish/changes.h"

#include <charconv>
#include <unordered_map>
#include <unordered_set>

namespace baulotse {

namespace inv = invocations;

namespace {

constexpr std::string_view linkMode = "120000";
constexpr std::string_view submoduleMode = "160000";

/// The pieces of Git's NUL-separated output, in order; the line feeds Git puts between
/// commits are dropped from the front of a piece.
std::vector<std::string_view> nulPieces(std::string_view text) {
    std::vector<std::string_view> pieces;
    for (std::size_t pos = 0; pos < text.size();) {
        std::size_t end = text.find('\0', pos);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        pieces.push_back(text.substr(pos, end - pos));
        pos = end + 1;
    }
    return pieces;
}

/// Blank-separated words.
std::vector<std::string_view> words(std::string_view text) {
    std::vector<std::string_view> out;
    for (std::size_t pos = 0; pos < text.size();) {
        std::size_t end = text.find(' ', pos);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        if (end > pos) {
            out.push_back(text.substr(pos, end - pos));
        }
        pos = end + 1;
    }
    return out;
}

/// The sizes of `objects` by id, from one `git cat-file --batch-check`.
Result<std::unordered_map<std::string, std::uint64_t>>
objectSizes(App& app, const Context& ctx, const std::string& folder,
            const std::vector<std::string>& objects) {
    std::string input;
    for (const std::string& id : objects) {
        input += id + "\n";
    }
    RunResult checked = runWithInput(app, ctx, folder, "git", inv::gitObjectSizes(), input);
    if (!checked.ok()) {
        return fail(*checked.error);
    }
    std::unordered_map<std::string, std::uint64_t> sizes;
    std::string_view rest = checked.output;
    while (!rest.empty()) {
        std::size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
        auto fields = words(line); // "ID TYPE SIZE", or "ID missing"
        if (fields.size() != 3) {
            continue;
        }
        std::uint64_t size = 0;
        auto [ptr, ec] =
            std::from_chars(fields[2].data(), fields[2].data() + fields[2].size(), size);
        if (ec == std::errc() && ptr == fields[2].data() + fields[2].size()) {
            sizes.emplace(std::string(fields[0]), size);
        }
    }
    return sizes;
}

} // namespace

std::vector<CommittedFile> parseRawLog(std::string_view raw) {
    std::vector<CommittedFile> files;
    std::vector<std::string_view> pieces = nulPieces(raw);
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        std::string_view meta = pieces[i];
        while (!meta.empty() && meta.front() == '\n') {
            meta.remove_prefix(1);
        }
        if (meta.empty() || meta.front() != ':' || i + 1 >= pieces.size()) {
            continue;
        }
        // ":OLD NEW OLDID NEWID S" for a plain commit; a merge's combined record starts
        // with one colon per parent and has a mode and an id per parent before the result.
        std::size_t parents = 0;
        while (parents < meta.size() && meta[parents] == ':') {
            ++parents;
        }
        auto fields = words(meta.substr(parents));
        std::string_view path = pieces[++i];
        if (fields.size() != 2 * (parents + 1) + 1) {
            continue;
        }
        files.push_back({.path = std::string(path),
                         .mode = std::string(fields[parents]),
                         .object = std::string(fields[2 * parents + 1])});
    }
    return files;
}

Result<std::vector<blockedFile>> blockedInCommits(App& app, const Context& ctx,
                                                  const std::string& folder, PushScope scope) {
    if (!git(app, ctx, folder, inv::gitVerifyMain()).ok()) {
        return std::vector<blockedFile>{}; // nothing committed on `main` yet
    }
    RunResult logged = run(app, ctx, folder, "git", inv::gitCommitFiles(scope));
    if (!logged.ok()) {
        return fail(*logged.error);
    }
    std::vector<CommittedFile> committed = parseRawLog(logged.output);

    // The name and link rules need nothing but the record; the size rule asks Git once for
    // every object still in question.
    std::vector<std::string> reasons(committed.size());
    std::vector<std::string> regularObjects;
    std::unordered_set<std::string> asked;
    for (std::size_t i = 0; i < committed.size(); ++i) {
        const CommittedFile& file = committed[i];
        reasons[i] = blockedNameReason(file.path);
        if (!reasons[i].empty() || file.mode == submoduleMode) {
            continue;
        }
        if (file.mode == linkMode) {
            reasons[i] = std::string(reasonLink);
        } else if (asked.insert(file.object).second) {
            regularObjects.push_back(file.object);
        }
    }
    if (!regularObjects.empty()) {
        auto sizes = objectSizes(app, ctx, folder, regularObjects);
        if (!sizes) {
            return fail(sizes.error());
        }
        for (std::size_t i = 0; i < committed.size(); ++i) {
            auto found = sizes->find(committed[i].object);
            if (reasons[i].empty() && found != sizes->end() && found->second > maxUploadSize) {
                reasons[i] = std::string(reasonSize);
            }
        }
    }

    std::vector<blockedFile> blocked;
    std::unordered_set<std::string> listed;
    for (std::size_t i = 0; i < committed.size(); ++i) {
        if (!reasons[i].empty() && listed.insert(committed[i].path).second) {
            blocked.push_back({.path = committed[i].path, .blocked = std::move(reasons[i])});
        }
    }
    return blocked;
}

Error blockedInCommitsError(const std::vector<blockedFile>& blocked) {
    std::string listed;
    for (const blockedFile& file : blocked) {
        listed += (listed.empty() ? "" : ", ") + file.path + " (" + file.blocked + ")";
    }
    return Error::user("Aus Sicherheitsgründen wird nicht hochgeladen. Diese Dateien stecken in "
                       "Commits, die noch nicht auf GitHub sind: " +
                       listed +
                       ". Mit „Commits zurücknehmen“ kommen sie zurück in die Änderungsliste; "
                       "die Dateien bleiben erhalten.");
}

Status checkCommitsToPush(App& app, const Context& ctx, const std::string& folder,
                          PushScope scope) {
    auto blocked = blockedInCommits(app, ctx, folder, scope);
    if (!blocked) {
        return fail(blocked.error());
    }
    if (!blocked->empty()) {
        return fail(blockedInCommitsError(*blocked));
    }
    return {};
}

} // namespace baulotse
