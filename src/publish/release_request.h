#pragma once
/// The release request: once the workflow run for the current local version has
/// succeeded, a short German message asks the operator to release it, shown as text or
/// handed to the mail program as a "mailto:" link.

#include "app/app.h"
#include "base/context.h"
#include "base/error.h"
#include "projects/project_meta.h"
#include "server/records.h"

#include <string>
#include <string_view>
#include <vector>

namespace baulotse {

/// The request text for the page and the link that sends it by e-mail.
struct ReleaseRequestDraft {
    releaseRequest record;
    std::string mailLink; ///< empty when no release e-mail address is known
};

/// The run of `runs` (in their order) that built `head` on `main` for a push with the
/// release workflow and succeeded. Runs of that kind that have not completed yet are
/// passed over; none left gives the user error "Der Build für den aktuellen Stand läuft
/// noch. …" when one of them was still running, else "Für den aktuellen Stand gibt es noch
/// keinen erfolgreichen Build. …".
Result<buildRun> findReleaseBuild(const std::vector<buildRun>& runs, std::string_view head);

/// The thirteen lines of the request, joined with line feeds, without a final one.
std::string releaseText(std::string_view project, std::string_view address,
                        std::string_view repository, const buildRun& build);

/// `text` for a "mailto:" link: ASCII letters, digits and "$&+-.:=@_~" stay; every other
/// byte (blanks, line feeds, "/", each byte of a non-ASCII character) becomes "%" and two
/// upper-case hexadecimal digits.
std::string mailtoEncode(std::string_view text);

/// The release request for the project in `folder` named by `meta`: its runs through
/// `builds` (whose errors are returned), the successful build of HEAD (`findReleaseBuild`),
/// the text for the address "https://<project>.<domain>", the local-changes warning when
/// `changes` lists anything, and the mail link when the cached manifest names the
/// operator's e-mail address.
Result<ReleaseRequestDraft> composeReleaseRequest(App& app, const Context& ctx,
                                                  const std::string& folder,
                                                  const projectMeta& meta);

} // namespace baulotse
