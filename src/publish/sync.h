#pragma once
/// The push of an upload, and what happens when GitHub has moved on meanwhile.
///
/// When `main` on GitHub has commits that the local `main` lacks (the project is worked on
/// from two machines, or the operator changed a file on GitHub), Git refuses the push. The
/// upload then takes GitHub's commits first: the local commits that are not on GitHub are
/// replayed on top of them (a fast-forward when there are none), the result is checked
/// again at the push boundary, and pushed. A replay that stops on a conflict is undone
/// completely and the user is told which files both sides changed.

#include "app/app.h"
#include "base/context.h"
#include "base/error.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace baulotse {

/// Refuses a merge, rebase, cherry-pick or revert that the user left unfinished in `folder`,
/// with a German user error that says what to do.
Status checkNothingUnfinished(App& app, const Context& ctx, const std::string& folder);

/// The upload's step while its commits are checked and pushed.
inline constexpr std::string_view uploadingStep = "Wird zu GitHub hochgeladen …";

/// Checks and pushes `main` to `origin`. When the push is refused because GitHub has
/// commits the local `main` lacks, fetches them, replays the local commits on top and
/// pushes again. Returns how many commits were taken from GitHub (0 when the first push
/// went through). A conflict gives the user error "Auf GitHub gibt es neuere Änderungen an
/// denselben Stellen: PATHS. …" with the repository as before the replay. Each push, and
/// nothing else, may be stopped through `App::progress`.
Result<std::size_t> pushMain(App& app, const Context& ctx, const std::string& folder);

/// " Vorher wurden N neuere Änderungen von GitHub übernommen." ("eine neuere Änderung" for
/// one); empty for none.
std::string takenSentence(std::size_t taken);

} // namespace baulotse
