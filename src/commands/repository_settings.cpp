#include "commands/repository_settings.h"

#include "base/text.h"
#include "commands/invocations.h"
#include "commands/runner.h"

#include <algorithm>

namespace baulotse {

bool dangerousGitSetting(std::string_view name) {
    const std::string key = asciiLower(name);
    const std::size_t first = key.find('.');
    const std::size_t last = key.rfind('.');
    if (first == std::string::npos) {
        return false;
    }
    const std::string_view section = std::string_view(key).substr(0, first);
    const std::string_view variable = std::string_view(key).substr(last + 1);
    const bool subsection = first != last;

    static const std::string_view plain[] = {
        "core.sshcommand",           "core.gitproxy", "core.askpass",
        "core.alternaterefscommand", "core.worktree", "diff.external",
        "credential.helper",         "include.path",  "http.proxy",
    };
    if (std::find(std::begin(plain), std::end(plain), key) != std::end(plain)) {
        return true;
    }
    if (!subsection) {
        return false;
    }
    // Settings of a named driver, remote, address or credential context.
    auto is = [&](std::string_view s, std::initializer_list<std::string_view> variables) {
        return section == s &&
               std::find(variables.begin(), variables.end(), variable) != variables.end();
    };
    return is("filter", {"clean", "smudge", "process"}) || is("diff", {"command"}) ||
           is("merge", {"driver"}) || is("credential", {"helper"}) ||
           is("url", {"insteadof", "pushinsteadof"}) ||
           is("remote", {"pushurl", "receivepack", "uploadpack", "vcs", "proxy"}) ||
           is("includeif", {"path"}) || is("http", {"proxy"});
}

std::vector<std::string> dangerousRepositorySettings(std::string_view listing) {
    std::vector<std::string> names;
    // Pieces alternate: the scope, then the name with its value behind a line feed.
    std::vector<std::string_view> pieces = splitOn(listing, '\0');
    for (std::size_t i = 0; i + 1 < pieces.size(); i += 2) {
        std::string_view scope = pieces[i];
        if (scope != "local" && scope != "worktree") {
            continue;
        }
        std::string_view name = pieces[i + 1].substr(0, pieces[i + 1].find('\n'));
        if (dangerousGitSetting(name) &&
            std::find(names.begin(), names.end(), name) == names.end()) {
            names.emplace_back(name);
        }
    }
    return names;
}

Status checkRepositorySettings(App& app, const Context& ctx, const std::string& folder) {
    RunResult listed = run(app, ctx, folder, "git", invocations::gitRepositorySettings());
    if (!listed.ok()) {
        return fail(*listed.error);
    }
    std::vector<std::string> names = dangerousRepositorySettings(listed.output);
    if (names.empty()) {
        return {};
    }
    std::string joined;
    for (const std::string& name : names) {
        joined += (joined.empty() ? "" : ", ") + name;
    }
    return fail(Error::user("Dieses Projekt hat Git-Einstellungen, die ein Programm starten oder "
                            "Uploads umleiten können (" +
                            joined +
                            "). Der Baulotse arbeitet damit aus Sicherheitsgründen nicht."));
}

} // namespace baulotse
