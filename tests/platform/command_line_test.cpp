/*
 * Checks Windows argument quoting case by case against exact expected strings. Then checks that a
 * whole command line is the quoted program followed by each quoted argument, separated by single
 * blanks.
 */
#include "platform/command_line.h"

#include <array>
#include <gtest/gtest.h>
#include <string_view>

namespace baulotse {
namespace {

TEST(QuoteWindowsArgument, FollowsTheRuntimeConvention) {
    struct Case {
        std::string_view argument;
        std::string_view quoted;
    };
    // Quotes are added only for an empty argument or one with a blank or tab. A newline alone does
    // not trigger them. Backslashes are doubled only before a quote, so a\"b becomes a\\\"b: the
    // one backslash doubles, then the quote is escaped.
    constexpr std::array cases{
        Case{"", R"("")"},
        Case{"plain", "plain"},
        Case{"--message=x", "--message=x"},
        Case{"two words", R"("two words")"},
        Case{"tab\there", "\"tab\there\""},
        Case{R"(say "hi")", R"("say \"hi\"")"},
        Case{R"(a"b)", R"(a\"b)"},
        Case{R"(a\"b)", R"(a\\\"b)"},
        Case{R"(a\\"b)", R"(a\\\\\"b)"},
        // Backslashes not before a quote stay single, also inside quotes.
        Case{R"(C:\Program Files\Git\cmd\git.exe)", R"("C:\Program Files\Git\cmd\git.exe")"},
        Case{R"(\\server\share)", R"(\\server\share)"},
        Case{R"(trailing\)", R"(trailing\)"},
        // ...but before the closing quote they are doubled.
        Case{R"(C:\some dir\)", R"("C:\some dir\\")"},
        Case{R"(C:\some dir\\)", R"("C:\some dir\\\\")"},
        Case{R"(")", R"(\")"},
        Case{" ", R"(" ")"},
        Case{"line\nbreak", "line\nbreak"},
        Case{"ümlaut ß", "\"ümlaut ß\""},
    };
    for (const auto& [argument, quoted] : cases) {
        EXPECT_EQ(quoteWindowsArgument(argument), quoted) << "argument: " << argument;
    }
}

TEST(WindowsCommandLine, QuotesProgramAndArgumentsSeparatedByBlanks) {
    EXPECT_EQ(
        windowsCommandLine(R"(C:\Program Files\Git\cmd\git.exe)",
                           {"commit", "--quiet", "--message", R"(Fix "title" \o/)", ""}),
        R"("C:\Program Files\Git\cmd\git.exe" commit --quiet --message "Fix \"title\" \o/" "")");
    // With no arguments the line is just the program, with no trailing blank.
    EXPECT_EQ(windowsCommandLine(R"(C:\gh.exe)", {}), R"(C:\gh.exe)");
}

} // namespace
} // namespace baulotse
