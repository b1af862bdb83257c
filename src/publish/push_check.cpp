#include "publish/push_check.h"

#include "base/text.h"
#include "commands/runner.h"
#include "publish/changes.h"
#include "publish/secrets.h"

#include <algorithm>
#include <charconv>
#include <optional>
#include <unordered_map>
#include <unordered_set>

namespace baulotse {

namespace inv = invocations;

namespace {

constexpr std::string_view linkMode = "120000";
constexpr std::string_view submoduleMode = "160000";

/// Blank-separated words.
std::vector<std::string_view> words(std::string_view text) {
    std::vector<std::string_view> out;
    for (std::string_view word : splitOn(text, ' ')) {
        if (!word.empty()) {
            out.push_back(word);
        }
    }
    return out;
}

/// The id and size of a line "ID TYPE SIZE" of `git cat-file`; nothing for "ID missing".
std::optional<std::pair<std::string_view, std::uint64_t>> objectHeader(std::string_view line) {
    auto fields = words(line);
    if (fields.size() != 3) {
        return std::nullopt;
    }
    std::uint64_t size = 0;
    auto [ptr, ec] = std::from_chars(fields[2].data(), fields[2].data() + fields[2].size(), size);
    if (ec != std::errc() || ptr != fields[2].data() + fields[2].size()) {
        return std::nullopt;
    }
    return std::pair{fields[0], size};
}

/// The content rule's verdicts on `objects` (id and size), by id, for those it blocks. The
/// objects are read with `git cat-file --batch`, as many at a time as the runner keeps the
/// output of; a larger one alone, of which the runner keeps more than the rule reads.
Result<std::unordered_map<std::string, std::string>>
contentReasons(App& app, const Context& ctx, const std::string& folder,
               const std::vector<std::pair<std::string, std::uint64_t>>& objects) {
    constexpr std::uint64_t headerRoom = 128; // "ID blob SIZE" and the line feeds
    std::unordered_map<std::string, std::string> reasons;
    for (std::size_t next = 0; next < objects.size();) {
        std::string input;
        std::uint64_t planned = 0;
        for (const std::size_t first = next; next < objects.size(); ++next) {
            const std::uint64_t room = objects[next].second + headerRoom;
            if (next > first && planned + room > stdoutLimit) {
                break;
            }
            planned += room;
            input += objects[next].first + "\n";
        }
        RunResult read = runWithInput(app, ctx, folder, "git", inv::gitObjectContents(), input);
        if (!read.ok()) {
            return fail(*read.error);
        }
        std::string_view rest = read.output;
        for (std::size_t end = rest.find('\n'); end != std::string_view::npos;
             end = rest.find('\n')) {
            auto header = objectHeader(rest.substr(0, end));
            rest.remove_prefix(end + 1);
            if (!header) {
                continue;
            }
            const std::size_t size =
                static_cast<std::size_t>(std::min<std::uint64_t>(header->second, rest.size()));
            std::string reason =
                secretReason(rest.substr(0, std::min<std::size_t>(size, secretScanLimit)));
            if (!reason.empty()) {
                reasons.emplace(std::string(header->first), std::move(reason));
            }
            rest.remove_prefix(std::min(size + 1, rest.size()));
        }
    }
    return reasons;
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
    for (std::string_view line : splitOn(checked.output, '\n')) {
        if (auto header = objectHeader(line)) {
            sizes.emplace(std::string(header->first), header->second);
        }
    }
    return sizes;
}

} // namespace

std::vector<CommittedFile> parseRawLog(std::string_view raw) {
    std::vector<CommittedFile> files;
    std::vector<std::string_view> pieces = splitOn(raw, '\0');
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
        // What passes the size rule is read for the content rule, each object once.
        std::vector<std::pair<std::string, std::uint64_t>> toRead;
        for (const std::string& id : regularObjects) {
            auto found = sizes->find(id);
            if (found != sizes->end() && found->second <= maxUploadSize) {
                toRead.emplace_back(id, found->second);
            }
        }
        auto byContent = contentReasons(app, ctx, folder, toRead);
        if (!byContent) {
            return fail(byContent.error());
        }
        for (std::size_t i = 0; i < committed.size(); ++i) {
            if (!reasons[i].empty()) {
                continue;
            }
            if (auto found = sizes->find(committed[i].object);
                found != sizes->end() && found->second > maxUploadSize) {
                reasons[i] = std::string(reasonSize);
            } else if (auto key = byContent->find(committed[i].object); key != byContent->end()) {
                reasons[i] = key->second;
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
