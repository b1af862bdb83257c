#include "commands/tools.h"

#include "base/text.h"
#include "commands/invocations.h"
#include "commands/runner.h"
#include "internal/release/release.h"
#include "server/endpoints.h"

#include <algorithm>
#include <boost/json/parse.hpp>
#include <charconv>
#include <future>
#include <limits>
#include <optional>
#include <system_error>

namespace baulotse {

namespace {

toolStatus row(std::string key, std::string label) {
    return {
        .key = std::move(key), .label = std::move(label), .ok = false, .detail = {}, .action = {}};
}

void inPlace(toolStatus& status, std::string detail) {
    status.ok = true;
    status.detail = std::move(detail);
}

void missing(toolStatus& status, std::string detail, std::string action) {
    status.ok = false;
    status.detail = std::move(detail);
    status.action = std::move(action);
}

/// The text up to the first line end.
std::string_view firstLine(std::string_view text) {
    return text.substr(0, text.find_first_of("\r\n"));
}

Error unexpectedAnswer() {
    return Error::technical("unerwartete Antwort von GitHub");
}

} // namespace

std::int64_t nodeMajor(std::string_view version) {
    std::string_view text = trimSpace(version);
    if (!text.empty() && text.front() == 'v') {
        text.remove_prefix(1);
    }
    text = text.substr(0, text.find('.'));
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    std::uint64_t magnitude = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), magnitude);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size()) {
        return 0;
    }
    constexpr auto most = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    if (magnitude > most + (negative ? 1 : 0)) {
        return 0;
    }
    if (negative) {
        return magnitude == most + 1 ? std::numeric_limits<std::int64_t>::min()
                                     : -static_cast<std::int64_t>(magnitude);
    }
    return static_cast<std::int64_t>(magnitude);
}

Result<githubAccount> githubUser(App& app, const Context& ctx) {
    Context limited = ctx.withTimeout(githubUserTimeLimit);
    RunResult answer = run(app, limited, "", "gh", invocations::ghApiUser());
    if (answer.error) {
        return fail(*answer.error);
    }

    boost::system::error_code ec;
    boost::json::value parsed = boost::json::parse(answer.output, ec);
    if (ec || !parsed.is_object()) {
        return fail(unexpectedAnswer());
    }
    const boost::json::object& object = parsed.as_object();
    githubAccount account;
    // Only "login" and "id" are read; null leaves a member at its zero value.
    if (const boost::json::value* login = object.if_contains("login"); login && !login->is_null()) {
        if (!login->is_string()) {
            return fail(unexpectedAnswer());
        }
        account.login = std::string(login->as_string());
    }
    if (const boost::json::value* id = object.if_contains("id"); id && !id->is_null()) {
        // A fraction, or a number beyond a signed 64-bit integer, is not an account id.
        if (!id->is_int64()) {
            return fail(unexpectedAnswer());
        }
        account.id = id->as_int64();
    }
    if (!release::ValidGitHubUser(account.login) || account.id <= 0) {
        return fail(unexpectedAnswer());
    }
    return account;
}

/// Starts `probe` on a thread of its own; where no thread can be started, it runs when its
/// answer is asked for.
template <class Probe>
auto started(Probe probe) -> std::future<decltype(probe())> {
    try {
        return std::async(std::launch::async, std::move(probe));
    } catch (const std::system_error&) {
        return std::async(std::launch::deferred, std::move(probe));
    }
}

toolsReport checkTools(App& app, const Context& ctx) {
    toolsReport report;

    // The probes wait for child programs, not for the processor: all of them at once, so a
    // check takes as long as its slowest probe.
    auto gitProbe = started([&] { return git(app, ctx, "", invocations::version()); });
    auto nodeProbe = started([&] { return run(app, ctx, "", "node", invocations::version()); });
    auto ghProbe = started([&] { return run(app, ctx, "", "gh", invocations::version()); });
    // Asked even without the GitHub CLI, so that every check costs the same probes; the
    // answer then plays no part.
    auto accountProbe = started([&] { return githubUser(app, ctx); });

    toolStatus gitRow = row("git", "Git");
    if (RunResult probe = gitProbe.get(); probe.ok()) {
        inPlace(gitRow, probe.output);
    } else {
        missing(gitRow, "Fehlt – speichert Versionen und lädt zu GitHub hoch", "install");
    }

    toolStatus nodeRow = row("node", "Node.js");
    if (RunResult probe = nodeProbe.get(); probe.ok()) {
        std::string shown = "Version " + std::string(trimSpace(probe.output));
        if (nodeMajor(probe.output) >= minimumNodeMajor) {
            inPlace(nodeRow, std::move(shown));
        } else {
            missing(nodeRow, shown + " ist zu alt (mindestens 24)", "install");
        }
    } else {
        missing(nodeRow, "Fehlt – wird für Vorschau und Build benötigt", "install");
    }

    toolStatus codeRow = row("vscode", "Visual Studio Code");
    if (app.platform->findVSCode()) {
        inPlace(codeRow, "Installiert");
    } else {
        missing(codeRow, "Fehlt – der Editor zum Programmieren", "install");
    }

    toolStatus ghRow = row("gh", "GitHub CLI");
    if (RunResult probe = ghProbe.get(); probe.ok()) {
        inPlace(ghRow, std::string(firstLine(trimSpace(probe.output))));
    } else {
        missing(ghRow, "Fehlt – verbindet den Baulotsen mit GitHub", "install");
    }

    Result<githubAccount> account = accountProbe.get();
    toolStatus signInRow = row("github", "GitHub-Anmeldung");
    if (!ghRow.ok) {
        missing(signInRow, "Zuerst GitHub CLI installieren", "");
    } else if (!account) {
        missing(signInRow, "Noch nicht angemeldet (oder keine Verbindung zu GitHub)", "login");
    } else {
        inPlace(signInRow, "Angemeldet als " + account->login);
        report.githubUser = account->login;
    }

    report.tools = {std::move(gitRow), std::move(nodeRow), std::move(codeRow), std::move(ghRow),
                    std::move(signInRow)};
    report.ready = std::all_of(report.tools.begin(), report.tools.end(),
                               [](const toolStatus& status) { return status.ok; });
    report.platform = "windows";
    return report;
}

void startToolCheckAhead(App& app) {
    app.toolsAhead.start([&app](const Context& ctx) { return checkTools(app, ctx); });
}

Result<boost::json::value> apiTools(App& app, const Context& ctx, const ApiRequest&) {
    if (std::optional<toolsReport> early = app.toolsAhead.take()) {
        return boost::json::value(toJSON(*early));
    }
    return boost::json::value(toJSON(checkTools(app, ctx)));
}

} // namespace baulotse
