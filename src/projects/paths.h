#pragma once
/// Path rules: when two paths name one folder, and the form in which folders are registered.
///
/// The lexical rules are pure functions with an explicit style, so that the Windows rules are
/// exercised on every build; `nativePathStyle` is the style of the system the program runs
/// on. All texts are UTF-8.
///
/// Windows style follows the rules of platform/win_paths.h: "/" and "\" both separate
/// elements, absolute paths begin with a drive letter, a colon and a separator or with two
/// separators (a share), and letter case does not matter. POSIX style: only "/" separates,
/// absolute paths begin with "/", letter case matters.

#include "base/error.h"

#include <string>
#include <string_view>

namespace baulotse {

enum class PathStyle { windows, posix };

/// The style of the system this program was built for (paths_windows.cpp, paths_posix.cpp).
extern const PathStyle nativePathStyle;

/// The preferred separator of `style`: '\\' or '/'.
char pathSeparator(PathStyle style);

/// The lexically cleaned form of `path`: in Windows style every "/" becomes "\"; runs of
/// separators become one, "." elements are dropped, ".." elements are resolved against the
/// element before them (and dropped right after a root), a trailing separator is dropped
/// except after a root; the two leading separators of a share stay. An empty result is ".".
/// Letter case is unchanged; no file system access.
std::string cleanPath(std::string_view path, PathStyle style = nativePathStyle);

/// True for an absolute path: Windows style a drive letter, ":" and a separator, or two
/// leading separators; POSIX style a leading "/".
bool isAbsolutePath(std::string_view path, PathStyle style = nativePathStyle);

/// Whether two paths name the same folder for the program's purposes: equal after
/// `cleanPath`, in Windows style without regard to letter case (simple Unicode case
/// folding, so "Ä" equals "ä"). No file system access; links are not resolved.
bool samePath(std::string_view a, std::string_view b, PathStyle style = nativePathStyle);

/// `name` joined to `dir` with one separator, cleaned.
std::string joinPath(std::string_view dir, std::string_view name,
                     PathStyle style = nativePathStyle);

/// The last element of `path` after trailing separators are removed; "." for an empty path,
/// the separator for a path of separators only.
std::string baseName(std::string_view path, PathStyle style = nativePathStyle);

/// The absolute form of `path` (relative paths are taken relative to the current folder)
/// with every symbolic link along it resolved and every element written in the letter case
/// the file system stores (drive letters in upper case). Fails with the file system's error
/// (keeping its code) when an element does not exist.
Result<std::string> canonicalPath(std::string_view path);

} // namespace baulotse
