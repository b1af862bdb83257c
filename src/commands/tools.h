#pragma once
/// The tool check: are Git, Node.js 24 or newer, Visual Studio Code, the GitHub CLI and a
/// GitHub sign-in in place? Answers the setup checklist of the page.

#include "app/app.h"
#include "base/context.h"
#include "base/error.h"
#include "server/records.h"

#include <chrono>
#include <cstdint>
#include <string_view>

namespace baulotse {

/// The oldest Node.js major version that counts as in place.
inline constexpr std::int64_t minimumNodeMajor = 24;
/// The longest the account query may take.
inline constexpr std::chrono::seconds githubUserTimeLimit{20};

/// Probes the five items, all at once, and reports them in this order: "git", "node",
/// "vscode", "gh", "github". Never fails: every problem becomes a row's detail and action.
/// `ready` is true exactly when all five rows are in place; `githubUser` is the signed-in
/// login when row "github" is; `platform` is always "windows".
toolsReport checkTools(App& app, const Context& ctx);

/// The signed-in GitHub account, asked from the GitHub CLI ("gh api user") within 20
/// seconds. A runner error is returned unchanged (a user error when the GitHub CLI is
/// missing, a command error when it fails); an answer that is not a JSON object with a
/// valid account name as "login" and a number above 0 as "id" is the technical error
/// "unerwartete Antwort von GitHub".
Result<githubAccount> githubUser(App& app, const Context& ctx);

/// The major version of a Node.js version text ("v24.11.1\n" → 24): white space trimmed,
/// one leading "v" removed, the part before the first "." read as a decimal integer with
/// an optional sign; 0 when it does not read.
std::int64_t nodeMajor(std::string_view version);

} // namespace baulotse
