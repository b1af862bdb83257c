#pragma once
/// The project registry: the list of project folders in "projects.json".
///
/// The file holds folder paths only, most recently added first, at most `maxProjects`.
/// There is no copy in memory: every operation reads the file again, so changes made by hand
/// are seen at once. The file is always rewritten whole through a temporary file in the same
/// folder and a replacing rename, so it is never left half-written. `mu` makes each `list`,
/// `add` and `remove` one step within the process; it is held only for the file access.

#include "base/error.h"
#include "projects/paths.h"

#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace baulotse {

/// The most folders the registry holds.
inline constexpr std::size_t maxProjects = 200;

/// The registry file's bytes for `projects`: {"projects": [...]} pretty-printed with two
/// blanks per level, one path per line, and a final line feed; an empty list is written as
/// "projects": null.
std::string encodeRegistryFile(const std::vector<std::string>& projects);

/// The entries of a registry file: "projects" must be an array of strings or null (other keys
/// are ignored); entries that are not absolute paths of `style` are dropped, the others
/// are kept in their cleaned form (letter case unchanged) and in file order, at most
/// `maxProjects` of them; duplicates stay. Fails ("invalid project registry") when the bytes
/// are not such an object.
Result<std::vector<std::string>> decodeRegistryFile(std::string_view bytes,
                                                    PathStyle style = nativePathStyle);

struct ProjectRegistry {
    std::string path; ///< full path of the registry file
    std::mutex mu;    ///< guards every read-modify-write of the file

    /// The registered folders in file order; empty when the file is missing or unreadable.
    std::vector<std::string> list();

    /// Registers `folder` (callers pass a canonical path) in front of the list; does nothing,
    /// without writing, when a `samePath` entry exists. The oldest entries beyond
    /// `maxProjects` fall off the end. Fails with the file system's error; the previous file
    /// then stays as it was.
    Status add(const std::string& folder);

    /// Unregisters every entry that is `samePath` with `folder` and rewrites the file (also
    /// when nothing was removed). Fails with the file system's error.
    Status remove(const std::string& folder);

    /// The first registered entry that is `samePath` with `folder`, in the form the registry
    /// holds; nothing when there is none.
    std::optional<std::string> lookup(const std::string& folder);

private:
    // Called with `mu` held.
    std::vector<std::string> load();
    Status save(const std::vector<std::string>& projects);
};

} // namespace baulotse
