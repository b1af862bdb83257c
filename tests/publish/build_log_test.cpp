// The failed steps read from "gh run view --log-failed" and the advice chosen for them.
#include "publish/build_log.h"

#include <boost/json/value.hpp>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace baulotse {
namespace {

// Returns piece repeated n times, and an empty string when n is zero or less.
std::string times(int n, const std::string& piece) {
    std::string out;
    for (int i = 0; i < n; ++i) {
        out += piece;
    }
    return out;
}

/// `count` lines "Zeile FROM" … of one step, as the client prints them.
std::string numbered(const std::string& prefix, int from, int count) {
    std::string out;
    for (int i = from; i < from + count; ++i) {
        out += prefix + "2026-12-15T10:11:12.1234567Z Zeile " + std::to_string(i) + "\n";
    }
    return out;
}
// The texts that numbered(…, from, count) should parse to.
std::vector<std::string> numberedTexts(int from, int count) {
    std::vector<std::string> out;
    for (int i = from; i < from + count; ++i) {
        out.push_back("Zeile " + std::to_string(i));
    }
    return out;
}

/// The records as JSON, so that a difference prints readably.
boost::json::value asJSON(const std::vector<failedStep>& steps) {
    return toJSONArray(steps);
}

// Job id, tab, step name, tab: the prefix of each step line in the client output.
constexpr const char* check = "pruefen-und-bauen\tPruefen und bauen\t";

// parseFailedLog splits each line at its first two tabs into job and step. It groups the texts per
// job-and-step pair, in the order the pairs first appear. From each text it strips a byte order
// mark, a leading timestamp in the exact form "…T…Z " with optional fractional digits, colour and
// other escape sequences, and a final carriage return.
TEST(ParseFailedLog, ClientOutputsToSteps) {
    const std::string bom = "\xEF\xBB\xBF";
    struct Case {
        const char* what;
        std::string output;
        std::vector<failedStep> steps;
    };
    // Traces: in the second case "build" reappears after "image" and joins its first record, and a
    // stamp followed by nothing leaves an empty text. Look-alike stamps stay, except that
    // "…Zdicht" loses its stamp. Lines cut after 500 code points get "…", while exactly 500 (1000
    // bytes of ä) stay whole. Of 45 lines, 6 to 45 remain. Only three steps are kept, yet a later
    // S1 line still joins S1.
    const std::vector<Case> cases = {
        {"empty output", "", {}},
        {"two jobs, a step again later, a byte order mark, colours and line ends",
         "build\tPruefen und bauen\t" + bom +
             "2026-12-15T10:11:12.1234567Z ##[group]Run npm test\n"
             "build\tPruefen und bauen\t2026-12-15T10:11:13.0000001Z \x1b[31mFAIL\x1b[0m "
             "src/main.test.js\r\n"
             "image\tImage bauen\t" +
             bom +
             "2026-12-15T10:12:00Z \x1b[1;31merror:\x1b[m boom\n"
             "build\tPruefen und bauen\t2026-12-15T10:11:14.5Z \n"
             "build\tPruefen und bauen\t2026-12-15T10:11:15Z ##[error]Process completed with exit "
             "code 1.",
         {{"build",
           "Pruefen und bauen",
           {"##[group]Run npm test", "FAIL src/main.test.js", "",
            "##[error]Process completed with exit code 1."}},
          {"image", "Image bauen", {"error: boom"}}}},
        {"the same step name in two jobs is two steps",
         "a\tRun npm test\t2026-12-15T10:11:12Z eins\nb\tRun npm test\t2026-12-15T10:11:12Z zwei\n",
         {{"a", "Run npm test", {"eins"}}, {"b", "Run npm test", {"zwei"}}}},
        {"texts that only look like time stamps, tabs in the text, a broken-off sequence",
         std::string(check) + "2026-12-15 10:11:12Z nah\n" + check + "2026-12-15T10:11:12.Z nah\n" +
             check + "2026-12-15T10:11:12Zdicht\n" + check + "ohne Zeit\tmit Tab\n" + check +
             "Rest \x1b[12\n" + check + "\x1b[?25lweg\x1b[K\n",
         {{"pruefen-und-bauen",
           "Pruefen und bauen",
           {"2026-12-15 10:11:12Z nah", "2026-12-15T10:11:12.Z nah", "dicht", "ohne Zeit\tmit Tab",
            "Rest ", "weg"}}}},
        {"a line without the two tabs continues the step before; none before: dropped",
         "Warnung vorab\n" + std::string(check) + "2026-12-15T10:11:12Z erste\nfortgesetzt\n",
         {{"pruefen-und-bauen", "Pruefen und bauen", {"erste", "fortgesetzt"}}}},
        {"long lines: cut after 500 code points, never inside a character",
         std::string(check) + times(600, "a") + "\n" + check + times(499, "a") + "ü" +
             times(10, "b") + "\n" + check + times(500, "ä") + "\n" + check + times(500, "€") +
             "x\n",
         {{"pruefen-und-bauen",
           "Pruefen und bauen",
           {times(500, "a") + "…", times(499, "a") + "ü…", times(500, "ä"),
            times(500, "€") + "…"}}}},
        {"invalid UTF-8 becomes U+FFFD and counts as one code point",
         std::string(check) + "kaputt \xC3(\n",
         {{"pruefen-und-bauen", "Pruefen und bauen", {"kaputt \xEF\xBF\xBD("}}}},
        {"the last 40 lines of a step",
         numbered(check, 1, 45),
         {{"pruefen-und-bauen", "Pruefen und bauen", numberedTexts(6, 40)}}},
        {"the first three steps; a later step's lines and continuations are left out",
         numbered("j\tS1\t", 1, 1) + numbered("j\tS2\t", 2, 1) + numbered("j\tS3\t", 3, 1) +
             numbered("j\tS4\t", 4, 1) + "Fortsetzung von S4\n" + numbered("j\tS1\t", 5, 1),
         {{"j", "S1", {"Zeile 1", "Zeile 5"}}, {"j", "S2", {"Zeile 2"}}, {"j", "S3", {"Zeile 3"}}}},
    };
    // Comparing as JSON makes a mismatch print as readable text instead of raw structs.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(asJSON(parseFailedLog(c.output)), asJSON(c.steps));
    }
}

// Only the first failed step's name decides, compared exactly. The check and build step names give
// the checks advice. The image and registry steps give advice to contact someone, naming the
// e-mail address when one is given and otherwise asking to send the link. Any other name gives the
// general advice, and no steps at all gives "none".
TEST(BuildAdvice, ChosenByTheFirstFailedStep) {
    const std::string checks = "Die Prüfung deines Projekts hat einen Fehler gefunden: Klicke bei "
                               "deinem Projekt auf „Prüfen & bauen“, dann zeigt dein Computer "
                               "denselben Fehler, und du kannst ihn in VS Code beheben.";
    const std::string image = "Dein Projekt hat die Prüfung bestanden, aber beim Bauen des Images "
                              "ging etwas schief: Das sollte sich dein Betreiber ansehen, bitte ";
    // The mail and no-mail texts share the image prefix and differ only in their closing sentence.
    const std::string mail = image + "schreib an betrieb@example.com und schick den Link zu "
                                     "diesem Build mit.";
    const std::string noMail = image + "schick ihm den Link zu diesem Build.";
    const std::string other = "In diesem Schritt ging etwas schief: Lies die Meldungen unten, "
                              "öffne dein Projekt mit „In VS Code öffnen“ und korrigiere dort die "
                              "genannte Stelle.";
    const std::string none = "Dieser Build hat keine fehlgeschlagenen Schritte gemeldet.";
    struct Case {
        std::vector<std::string> steps;
        std::string email;
        std::string advice;
    };
    const std::vector<Case> cases = {
        {{}, "betrieb@example.com", none},
        {{"Pruefen und bauen"}, "betrieb@example.com", checks},
        {{"Run npm ci"}, "", checks},
        {{"Run npm test", "Image bauen"}, "betrieb@example.com", checks},
        {{"Image bauen"}, "betrieb@example.com", mail},
        {{"Bei der Registry anmelden"}, "betrieb@example.com", mail},
        {{"Image-Name festlegen"}, "", noMail},
        {{"Run docker/setup-buildx-action@v3"}, "", noMail},
        {{"Image-Verweis in die Zusammenfassung schreiben"}, "betrieb@example.com", mail},
        {{"Run actions/checkout@v4", "Pruefen und bauen"}, "betrieb@example.com", other},
        {{"Set up job"}, "", other},
        {{"pruefen und bauen"}, "", other}, // names are compared exactly
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.steps.empty() ? "(none)" : c.steps.front());
        // Every record gets the same job and one line "x", so the step names alone decide the
        // advice in these cases.
        std::vector<failedStep> failed;
        for (const std::string& step : c.steps) {
            failed.push_back({.job = "pruefen-und-bauen", .step = step, .lines = {"x"}});
        }
        // For example, checkout followed by "Pruefen und bauen" gives the general advice, because
        // the later check step is never looked at.
        EXPECT_EQ(buildAdvice(failed, c.email), c.advice);
    }
}

} // namespace
} // namespace baulotse
