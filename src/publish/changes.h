#pragma once
/// Which GitHub repository a project folder is connected to, and which of its files have
/// changed and may be uploaded.
///
/// Every Git call runs through the command runner with the project folder as working folder.
/// The upload block rules keep secrets, keys, databases, links and very large files out of
/// every commit.

#include "app/app.h"
#include "base/context.h"
#include "base/error.h"
#include "server/records.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace baulotse {

/// A repository on the GitHub web host.
struct GitHubRepo {
    std::string owner;
    std::string name;

    /// "https://github.com/OWNER/NAME".
    [[nodiscard]] std::string webURL() const;
    /// The web address followed by "/actions".
    [[nodiscard]] std::string actionsURL() const;
    /// The web address followed by "/actions/runs/".
    [[nodiscard]] std::string runURLPrefix() const;
};

/// The largest file that may be uploaded, in bytes (50 MiB); one byte more is blocked.
inline constexpr std::uint64_t maxUploadSize = 52428800;

/// The reasons of the rules that look at the file rather than its name.
inline constexpr std::string_view reasonLink = "Verknüpfungen werden nicht hochgeladen";
inline constexpr std::string_view reasonSize = "größer als 50 MB";

/// Whether the block rules read what files hold (the content rule, publish/secrets.h) or
/// only look at names and what kind of entry a file is.
enum class ContentScan { on, off };

/// The status words of the change list.
inline constexpr std::string_view statusNew = "neu";
inline constexpr std::string_view statusModified = "geändert";
inline constexpr std::string_view statusRenamed = "umbenannt";
inline constexpr std::string_view statusDeleted = "gelöscht";

/// The repository named by a remote address, or nothing when it is not a GitHub remote:
/// after white space is removed at both ends, the whole text must be "https://github.com/"
/// or "git@github.com:", an owner (a letter or digit, then up to 38 letters, digits or
/// hyphens), "/", a repository name (1 to 100 letters, digits, "_", "." or "-", as short as
/// the rest allows), an optional ".git" and an optional "/". Letter case matters; the names
/// "." and ".." are refused.
std::optional<GitHubRepo> parseGitHubRemote(std::string_view remote);

/// The repository of the remote `origin` of `folder`. A runner error is returned unchanged;
/// an address that is not a GitHub remote gives the user error "Das Projekt ist mit keinem
/// unterstützten GitHub-Repository verbunden."
Result<GitHubRepo> originRepo(App& app, const Context& ctx, const std::string& folder);

/// The changed files of `folder` in Git's order, each with its status word and, unless it
/// was deleted, its block verdict. Untracked folders are listed file by file; a rename is one
/// entry with the new path, a copy one "geändert" entry. A runner error is returned
/// unchanged. With `ContentScan::off` the contents of files are not read: the verdicts are
/// those of the other rules alone, for callers that only count.
Result<std::vector<fileChange>> changes(App& app, const Context& ctx, const std::string& folder,
                                        ContentScan scan);

/// The change list of Git's NUL-separated porcelain status output (version 1) for the
/// repository at `folder`; verdicts come from `blockedReason`.
std::vector<fileChange> parseStatus(std::string_view porcelain, const std::string& folder,
                                    ContentScan scan);

/// The reason why the file at `relative` (a path with "/" as Git prints it) in `folder` may
/// not be uploaded, or the empty text when it may. The name rules come first
/// (`blockedNameReason`); then the file itself is examined without following links: a link
/// is blocked, and so is a regular file larger than `maxUploadSize`. With `ContentScan::on`
/// a regular file that passes is read (its first `secretScanLimit` bytes, without following
/// links) and judged by `secretReason`. A file that cannot be examined or read passes.
std::string blockedReason(const std::string& folder, std::string_view relative, ContentScan scan);

/// The name rules alone, on the last element of `relative` in Unicode lower case: environment files
/// (".env", ".env.*" but not ".env.example"), key and certificate files, private SSH keys
/// and database files. Empty when none applies.
std::string blockedNameReason(std::string_view relative);

/// The user error "Aus Sicherheitsgründen wird nicht hochgeladen. Bitte diese Dateien
/// entfernen oder in .gitignore aufnehmen: " followed by "PATH (REASON)" of every blocked
/// entry in list order, joined with ", "; success when no entry is blocked.
Status blockedList(const std::vector<fileChange>& files);

} // namespace baulotse
