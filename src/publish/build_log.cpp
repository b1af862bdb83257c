#include "publish/build_log.h"

#include "commands/invocations.h"
#include "commands/runner.h"
#include "internal/release/release.h"
#include "internal/unicode/unicode.h"
#include "projects/project_list.h"
#include "publish/builds.h"
#include "server/api.h"
#include "server/endpoints.h"
#include "template/template_client.h"

#include <array>
#include <cstdint>
#include <optional>

namespace baulotse {

namespace {

constexpr std::string_view byteOrderMark = "\xEF\xBB\xBF";

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

/// `text` without a leading time stamp "YYYY-MM-DDTHH:MM:SS[.fraction]Z" and the one blank
/// behind it; unchanged when it does not start with one.
std::string_view withoutTimeStamp(std::string_view text) {
    // Digits are '9' in the pattern; every other character must match itself.
    constexpr std::string_view pattern = "9999-99-99T99:99:99";
    if (text.size() < pattern.size()) {
        return text;
    }
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] == '9' ? !isDigit(text[i]) : text[i] != pattern[i]) {
            return text;
        }
    }
    std::size_t pos = pattern.size();
    if (pos < text.size() && text[pos] == '.') {
        const std::size_t digits = ++pos;
        while (pos < text.size() && isDigit(text[pos])) {
            ++pos;
        }
        if (pos == digits) {
            return text;
        }
    }
    if (pos >= text.size() || text[pos] != 'Z') {
        return text;
    }
    ++pos;
    if (pos < text.size() && text[pos] == ' ') {
        ++pos;
    }
    return text.substr(pos);
}

/// `text` without terminal control sequences: "ESC [", parameter and intermediate bytes
/// (0x20–0x3F) and the final byte (0x40–0x7E). A sequence broken off by any other byte is
/// removed up to that byte.
std::string withoutControlSequences(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        if (text[i] != '\x1b' || i + 1 >= text.size() || text[i + 1] != '[') {
            out += text[i++];
            continue;
        }
        i += 2;
        while (i < text.size() && text[i] >= 0x20 && text[i] <= 0x3F) {
            ++i;
        }
        if (i < text.size() && text[i] >= 0x40 && text[i] <= 0x7E) {
            ++i;
        }
    }
    return out;
}

/// `text` (valid UTF-8) cut behind its `limit`th code point, followed by "…".
std::string cutToCodePoints(std::string text, std::size_t limit) {
    std::size_t seen = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Every byte that is not a continuation byte starts a code point.
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80 && seen++ == limit) {
            text.resize(i);
            text += "…";
            break;
        }
    }
    return text;
}

/// The text of one log line as the page shows it.
std::string cleanLine(std::string_view text) {
    if (text.ends_with('\r')) {
        text.remove_suffix(1);
    }
    if (text.starts_with(byteOrderMark)) {
        text.remove_prefix(byteOrderMark.size());
    }
    text = withoutTimeStamp(text);
    return cutToCodePoints(unicode::sanitizeUtf8(withoutControlSequences(text)), logLineCodePoints);
}

/// A step while its lines are collected: views into the client's output.
struct CollectedStep {
    std::string_view job;
    std::string_view step;
    std::vector<std::string_view> lines;
};

/// The step names of the example template's workflow that check the project or run npm.
bool isCheckStep(std::string_view step) {
    return step == "Pruefen und bauen" || step.starts_with("Run npm ");
}

/// The step names of the workflow that make and publish the image.
bool isImageStep(std::string_view step) {
    static constexpr std::array<std::string_view, 4> named = {
        "Image-Name festlegen", "Bei der Registry anmelden", "Image bauen",
        "Image-Verweis in die Zusammenfassung schreiben"};
    for (std::string_view name : named) {
        if (step == name) {
            return true;
        }
    }
    return step.starts_with("Run docker/"); // the unnamed steps of Docker's own actions
}

/// The run id of a request: a JSON integer above zero.
std::optional<std::int64_t> runId(const boost::json::value& value) {
    // Integers above the signed 64-bit range arrive as unsigned and are no run id either.
    if (value.is_int64() && value.get_int64() > 0) {
        return value.get_int64();
    }
    return std::nullopt;
}

} // namespace

std::vector<failedStep> parseFailedLog(std::string_view output) {
    std::vector<CollectedStep> steps;
    steps.reserve(logStepsKept); // never reallocates: `current` points into it
    CollectedStep* current = nullptr;
    while (!output.empty()) {
        const std::size_t end = output.find('\n');
        std::string_view line = output.substr(0, end);
        output = end == std::string_view::npos ? std::string_view() : output.substr(end + 1);

        const std::size_t first = line.find('\t');
        const std::size_t second =
            first == std::string_view::npos ? first : line.find('\t', first + 1);
        if (second == std::string_view::npos) {
            if (current != nullptr) {
                current->lines.push_back(line);
            }
            continue;
        }
        const std::string_view job = line.substr(0, first);
        const std::string_view step = line.substr(first + 1, second - first - 1);
        if (current == nullptr || current->job != job || current->step != step) {
            current = nullptr;
            for (CollectedStep& known : steps) {
                if (known.job == job && known.step == step) {
                    current = &known;
                    break;
                }
            }
            if (current == nullptr) {
                if (steps.size() == logStepsKept) {
                    continue; // a later step: not shown, nor the lines that continue it
                }
                current = &steps.emplace_back(CollectedStep{job, step, {}});
            }
        }
        current->lines.push_back(line.substr(second + 1));
    }

    std::vector<failedStep> failed;
    failed.reserve(steps.size());
    for (const CollectedStep& step : steps) {
        failedStep out{.job = unicode::sanitizeUtf8(step.job),
                       .step = unicode::sanitizeUtf8(step.step),
                       .lines = {}};
        const std::size_t from =
            step.lines.size() > logLinesKept ? step.lines.size() - logLinesKept : 0;
        out.lines.reserve(step.lines.size() - from);
        for (std::size_t i = from; i < step.lines.size(); ++i) {
            out.lines.push_back(cleanLine(step.lines[i]));
        }
        failed.push_back(std::move(out));
    }
    return failed;
}

std::string buildAdvice(const std::vector<failedStep>& failed, std::string_view operatorEmail) {
    if (failed.empty()) {
        return "Dieser Build hat keine fehlgeschlagenen Schritte gemeldet.";
    }
    const std::string_view step = failed.front().step;
    if (isCheckStep(step)) {
        return "Die Prüfung deines Projekts hat einen Fehler gefunden: Klicke bei deinem Projekt "
               "auf „Prüfen & bauen“, dann zeigt dein Computer denselben Fehler, und du kannst "
               "ihn in VS Code beheben.";
    }
    if (isImageStep(step)) {
        const std::string start = "Dein Projekt hat die Prüfung bestanden, aber beim Bauen des "
                                  "Images ging etwas schief: Das sollte sich dein Betreiber "
                                  "ansehen, bitte ";
        if (!operatorEmail.empty()) {
            return start + "schreib an " + std::string(operatorEmail) +
                   " und schick den Link zu diesem Build mit.";
        }
        return start + "schick ihm den Link zu diesem Build.";
    }
    return "In diesem Schritt ging etwas schief: Lies die Meldungen unten, öffne dein Projekt mit "
           "„In VS Code öffnen“ und korrigiere dort die genannte Stelle.";
}

Result<buildLog> failedBuildLog(App& app, const Context& ctx, const std::string& folder,
                                std::int64_t id) {
    auto repo = publishedRepo(app, ctx, folder);
    if (!repo) {
        return fail(repo.error());
    }
    auto output =
        run(app, ctx, folder, "gh", invocations::ghRunLogFailed(id, repo->owner, repo->name))
            .result();
    if (!output) {
        return fail(output.error());
    }
    buildLog log{.failed = parseFailedLog(*output), .advice = {}};
    std::shared_ptr<const release::Manifest> cached = cachedManifest(app);
    log.advice = buildAdvice(log.failed, cached ? cached->OperatorEmail : std::string());
    return log;
}

Result<boost::json::value> apiBuildLog(App& app, const Context& ctx, const ApiRequest& request) {
    auto body = decode<BuildLogRequest>(request);
    if (!body) {
        return fail(body.error());
    }
    auto found = project(app, body->path);
    if (!found) {
        return fail(found.error());
    }
    std::optional<std::int64_t> id = runId(body->run);
    if (!id) {
        return fail(Error::user("Unbekannter Build."));
    }
    auto log = failedBuildLog(app, ctx, found->folder, *id);
    if (!log) {
        return fail(log.error());
    }
    return boost::json::value(toJSON(*log));
}

} // namespace baulotse
