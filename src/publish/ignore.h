#pragma once
/// Keeping a blocked new file out of the repository for good: one anchored line for it in
/// the project's ".gitignore".

#include "app/app.h"
#include "base/context.h"
#include "base/error.h"
#include "server/records.h"

#include <string>
#include <string_view>
#include <vector>

namespace baulotse {

/// The ".gitignore" line that matches exactly the file `path` (relative, with "/" as Git
/// prints it) and nothing else: a leading "/" anchors it at the repository root; "\", "*",
/// "?", "[", "]" and "!" anywhere, a "#" at the start and blanks at the end are escaped
/// with a backslash. Empty when no line can express the path (empty, a control character,
/// an empty, "." or ".." element).
std::string gitignoreLine(std::string_view path);

/// Appends the line for `file` to ".gitignore" in `folder` (created when missing; a line
/// feed goes first when the file does not end with one) and returns the new change list.
/// Only a file that the current change list (`changeList`) shows as new and blocked is
/// accepted; every other file, and a ".gitignore" that is not a regular file, is the user
/// error "Diese Datei kann nicht ausgeschlossen werden."
Result<std::vector<fileChange>> ignoreFile(App& app, const Context& ctx, const std::string& folder,
                                           std::string_view file);

} // namespace baulotse
