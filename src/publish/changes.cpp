#include "publish/changes.h"

#include "base/parallel.h"
#include "base/text.h"
#include "commands/invocations.h"
#include "commands/repository_settings.h"
#include "commands/runner.h"
#include "internal/unicode/unicode.h"
#include "platform/files.h"
#include "publish/secrets.h"

#include <boost/regex.hpp>

namespace baulotse {

namespace {

constexpr std::string_view reasonEnvironment = "Umgebungsdatei mit möglichen Zugangsdaten";
constexpr std::string_view reasonKey = "Schlüssel- oder Zertifikatsdatei";
constexpr std::string_view reasonSSH = "privater SSH-Schlüssel";
constexpr std::string_view reasonDatabase = "Datenbankdatei";

const boost::regex& remotePattern() {
    // The host is fixed; the name is matched lazily so that a final ".git" is the suffix.
    static const boost::regex pattern(
        R"((?:https://github\.com/|git@github\.com:)([A-Za-z0-9][A-Za-z0-9-]{0,38})/)"
        R"(([A-Za-z0-9_.-]{1,100}?)(?:\.git)?/?)");
    return pattern;
}

/// The native path of `relative` (with "/" as Git prints it) in `folder`, converted in one
/// go: a long change list does this for every file.
std::filesystem::path filePath(const std::string& folder, std::string_view relative) {
    std::string joined;
    joined.reserve(folder.size() + 1 + relative.size());
    joined += folder;
    if (!joined.empty() && joined.back() != '/' &&
        joined.back() != static_cast<char>(std::filesystem::path::preferred_separator)) {
        joined += '/';
    }
    joined += relative;
    return toPath(joined).make_preferred(); // "/" becomes the native separator
}

template <std::size_t N>
bool oneOf(std::string_view text, const std::string_view (&options)[N]) {
    for (std::string_view option : options) {
        if (text == option) {
            return true;
        }
    }
    return false;
}

} // namespace

std::string GitHubRepo::webURL() const {
    return "https://" + std::string(invocations::githubHost) + "/" + owner + "/" + name;
}
std::string GitHubRepo::actionsURL() const {
    return webURL() + "/actions";
}
std::string GitHubRepo::runURLPrefix() const {
    return webURL() + "/actions/runs/";
}

std::optional<GitHubRepo> parseGitHubRemote(std::string_view remote) {
    std::string_view text = trimSpace(remote);
    boost::match_results<std::string_view::const_iterator> match;
    if (!boost::regex_match(text.begin(), text.end(), match, remotePattern())) {
        return std::nullopt;
    }
    GitHubRepo repo{.owner = match.str(1), .name = match.str(2)};
    if (repo.name == "." || repo.name == "..") {
        return std::nullopt;
    }
    return repo;
}

Result<GitHubRepo> originRepo(App& app, const Context& ctx, const std::string& folder) {
    auto url = git(app, ctx, folder, invocations::gitOriginURL()).result();
    if (!url) {
        return fail(url.error());
    }
    auto repo = parseGitHubRemote(*url);
    if (!repo) {
        return fail(
            Error::user("Das Projekt ist mit keinem unterstützten GitHub-Repository verbunden."));
    }
    return *repo;
}

std::string blockedNameReason(std::string_view relative) {
    while (!relative.empty() && relative.back() == '/') {
        relative.remove_suffix(1);
    }
    // Full Unicode lower-casing: a name written with a letter whose lower case is ASCII
    // (the Kelvin sign for "k") must not slip past the rules.
    std::string name =
        relative.empty() ? "." : unicode::lowerCase(relative.substr(relative.rfind('/') + 1));
    std::size_t dot = name.rfind('.');
    std::string_view extension =
        dot == std::string::npos ? std::string_view() : std::string_view(name).substr(dot);

    if (name == ".env" || (name.starts_with(".env.") && name != ".env.example")) {
        return std::string(reasonEnvironment);
    }
    static const std::string_view keyExtensions[] = {".pem", ".key", ".p12",
                                                     ".pfx", ".ppk", ".jks"};
    if (oneOf(extension, keyExtensions)) {
        return std::string(reasonKey);
    }
    if (name.starts_with("id_rsa") || name.starts_with("id_ed25519") ||
        name.starts_with("id_ecdsa")) {
        return std::string(reasonSSH);
    }
    static const std::string_view databaseExtensions[] = {".sqlite", ".sqlite3", ".db"};
    if (oneOf(extension, databaseExtensions)) {
        return std::string(reasonDatabase);
    }
    return {};
}

std::string blockedReason(const std::string& folder, std::string_view relative, ContentScan scan) {
    if (std::string byName = blockedNameReason(relative); !byName.empty()) {
        return byName;
    }
    const std::filesystem::path file = filePath(folder, relative);
    if (scan == ContentScan::on) {
        // One opening of a regular file serves the size rule and the content rule; a link
        // or anything else fails it and is examined below.
        if (auto head = files::readFileNoFollow(file, secretScanLimit)) {
            return head->size > maxUploadSize ? std::string(reasonSize) : secretReason(head->bytes);
        }
    }
    auto entry = files::examineNoFollow(file);
    if (!entry) {
        return {}; // vanished since the scan, or unreadable: nothing to upload from it
    }
    if (entry->type == files::Entry::Type::link) {
        return std::string(reasonLink);
    }
    if (entry->type == files::Entry::Type::regular && entry->size > maxUploadSize) {
        return std::string(reasonSize);
    }
    return {};
}

std::vector<fileChange> parseStatus(std::string_view porcelain, const std::string& folder,
                                    ContentScan scan) {
    std::vector<fileChange> out;
    std::vector<std::size_t> judged; // the entries that get a verdict: all but deletions
    bool skipNext = false;
    std::size_t pos = 0;
    while (pos < porcelain.size()) {
        std::size_t end = porcelain.find('\0', pos);
        if (end == std::string_view::npos) {
            end = porcelain.size();
        }
        std::string_view piece = porcelain.substr(pos, end - pos);
        pos = end + 1;
        if (skipNext) {
            skipNext = false; // the old path of a rename or copy
            continue;
        }
        if (piece.size() <= 3) {
            continue;
        }
        const char x = piece[0];
        const char y = piece[1];
        std::string path(piece.substr(3));
        if (x == 'R' || x == 'C') {
            skipNext = true;
        }
        std::string_view status = statusModified;
        if (x == '?' || x == 'A') {
            status = statusNew;
        } else if (x == 'D' || y == 'D') {
            status = statusDeleted;
        } else if (x == 'R') {
            status = statusRenamed;
        }
        if (x != 'D' && y != 'D') {
            judged.push_back(out.size());
        }
        out.push_back({.status = std::string(status), .path = std::move(path), .blocked = {}});
    }
    // Each verdict examines, and may read, a file of its own: a long list shares them out.
    forEachIndex(judged.size(), {}, [&](std::size_t i) {
        fileChange& change = out[judged[i]];
        change.blocked = blockedReason(folder, change.path, scan);
    });
    return out;
}

Result<std::vector<fileChange>> changes(App& app, const Context& ctx, const std::string& folder,
                                        ContentScan scan) {
    // Every way to the project's files leads through here, the project list included: a
    // repository whose own settings could run a program is refused before Git reads a file.
    if (auto sealed = checkRepositorySettings(app, ctx, folder); !sealed) {
        return fail(sealed.error());
    }
    auto output = run(app, ctx, folder, "git", invocations::gitStatus()).result();
    if (!output) {
        return fail(output.error());
    }
    return parseStatus(*output, folder, scan);
}

Status blockedList(const std::vector<fileChange>& files) {
    std::string listed;
    for (const fileChange& file : files) {
        if (file.blocked.empty()) {
            continue;
        }
        if (!listed.empty()) {
            listed += ", ";
        }
        listed += file.path + " (" + file.blocked + ")";
    }
    if (listed.empty()) {
        return {};
    }
    return fail(Error::user("Aus Sicherheitsgründen wird nicht hochgeladen. Bitte diese Dateien "
                            "entfernen oder in .gitignore aufnehmen: " +
                            listed));
}

} // namespace baulotse
