#pragma once
/// Windows path rules as pure text functions: no OS calls, so they behave the same and are
/// tested the same on every build.
///
/// Separators are "\" and "/". A path is absolute when it starts with a drive letter, a
/// colon and a separator ("C:\Tools", "C:/Tools") or with two separators (a share
/// "\\server\share" or a device path "\\?\C:\x"). "C:Tools", "\Tools" and "Tools" are not.

#include <string>
#include <string_view>
#include <vector>

namespace baulotse::winpath {

/// True when `path` is absolute by the rule above.
bool isAbsolute(std::string_view path);

/// The normal form of `path`: forward slashes become backslashes, repeated separators
/// collapse, "." segments are removed, ".." removes the segment before it (never the root;
/// in a relative path a leading ".." stays), and a trailing separator is removed except
/// after a root ("C:\", "\"). The two leading separators of a share or device path are kept.
/// A relative path that reduces to nothing becomes "."; the empty text stays empty.
std::string normalize(std::string_view path);

/// Joins `pieces` with one backslash between them and normalises the result. Empty pieces
/// are skipped, so an empty first piece yields a relative path ("", "Git", "cmd" gives
/// "Git\cmd"); no non-empty piece gives the empty text.
std::string join(const std::vector<std::string_view>& pieces);

/// The normalised path without its last element ("C:\a\b\bin" gives "C:\a\b"); a root or
/// a single relative element is returned normalised, unchanged.
std::string parent(std::string_view path);

/// Windows letter case folding for comparisons: the simple Unicode lower-case form of
/// every character (invalid UTF-8 is compared as U+FFFD).
std::string foldCase(std::string_view text);

/// The comparison key of a folder: `normalize` then `foldCase`. Two paths name the same
/// folder by the lexical rule when their keys are equal ("C:\Tools", "c:\tools\",
/// "C:/Tools" and "C:\Tools\." share one key).
std::string key(std::string_view path);

/// Splits a path list: cut at every ";" outside a pair of double quotes, then every
/// double quote is removed from each entry. Entries are otherwise untouched (empty ones
/// included); an empty text gives no entries.
std::vector<std::string> splitList(std::string_view list);

/// The search-path rule over a list of sources in priority order (each a path list):
/// every entry is trimmed of white space and then of double quotes at both ends, dropped
/// when empty, not absolute or holding a ";" (only quotes kept it whole), and dropped when
/// its `key` was met before. The kept entries,
/// in the form first met, are joined with ";"; nothing kept gives the empty text.
std::string buildSearchPath(const std::vector<std::string>& sources);

} // namespace baulotse::winpath
