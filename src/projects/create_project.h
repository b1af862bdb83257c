#pragma once
/// Project creation: a new project folder from the operator's current signed template, named,
/// marked, put under Git on the branch "main" and registered.
///
/// Nothing is written before everything that can be checked in advance has been checked:
/// the name, the parent folder, the manifest and the downloaded archive come first. From
/// the creation of the project folder until Git has been set up, any failure deletes that
/// folder again; later failures leave the finished folder in place, unregistered.

#include "app/app.h"
#include "base/context.h"
#include "base/error.h"
#include "server/records.h"

#include <string>
#include <string_view>

namespace baulotse {

/// The package name in the template's "package.json" (once) and "package-lock.json" (twice).
inline constexpr std::string_view templatePackageEntry = "\"name\": \"veltrix-template\"";

/// Creates the project `name` in the folder `parent` (an absolute path; the default parent
/// is made when missing) and answers with its row for the canonical path it registered.
/// User errors, in the order of the checks: the name rule's message, "Bitte einen
/// Speicherort auswählen.", the template client's messages, "Der Ordner %s konnte nicht
/// angelegt werden.", "Der Speicherort %s existiert nicht.", "Dort gibt es bereits einen
/// Ordner „%s“. Bitte einen anderen Namen wählen.", "Der Projektordner konnte nicht
/// angelegt werden: %v", "Die Vorlage konnte nicht entpackt werden: %v", "Die Vorlage hat
/// ein unerwartetes Format (%s)."; file-system failures are technical. A failed `git init`
/// is only logged ("git init failed: %v").
Result<projectInfo> createProject(App& app, const Context& ctx, const std::string& parent,
                                  const std::string& name);

/// Puts `name` in place of the template's package name in "package.json" and
/// "package-lock.json" of `folder`, changing nothing else. A file that does not hold
/// `templatePackageEntry` exactly as often as expected gives the user error "Die Vorlage
/// hat ein unerwartetes Format (<file name>)."; read and write failures are the file
/// system's errors.
Status renameTemplate(const std::string& folder, const std::string& name);

/// Writes `bytes` to the new file `path`, which must not exist yet (permissions 0644). The
/// result is the write error, else the close error, else success.
Status writeExclusive(const std::string& path, std::string_view bytes);

} // namespace baulotse
