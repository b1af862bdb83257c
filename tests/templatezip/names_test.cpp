/*
 * Tests three name helpers: validName's rules for archive entry names and the order in which its
 * reasons win, quote's escaping of characters that cannot be shown, and cleanPath's purely lexical
 * cleaning. Checks run in three groups, whole-name shape, then control characters, then each path
 * element, and the first group that fails gives the reason.
 */
#include "internal/templatezip/names.h"
#include "internal/templatezip/templatezip.h"

#include <array>
#include <gtest/gtest.h>
#include <string>
#include <string_view>

namespace baulotse::templatezip {
namespace {

// The reason validName gives, or "" for a valid name.
std::string reasonFor(std::string_view name) {
    const Status status = validName(name);
    return status ? "" : status.error().message;
}

TEST(ValidName, FileNameRules) {
    // These reasons are checked in this order: "a*\t" shows the shape rule beats control
    // characters, "con\t" shows control characters beat path elements.
    constexpr std::string_view unsafePath = "unsafe path";
    constexpr std::string_view control = "control character";
    constexpr std::string_view component = "unsafe path component";
    // Four bytes of "src/" plus 236 letters make 240 bytes, the longest allowed; 241 is refused.
    const std::string name240 = "src/" + std::string(236, 'a');
    const std::string name241 = "src/" + std::string(237, 'a');
    // Names are valid when only their bytes look like reserved device names (com10, lpt,
    // con-tent); a reserved stem with any extension (aux.txt, prn.tar.gz) or in any case (Nul,
    // CoM5.x) is refused.
    const auto cases = std::to_array<std::pair<std::string_view, std::string_view>>({
        // ordinary template files
        {"package.json", ""},
        {"src/app.js", ""},
        {".github/workflows/build.yml", ""},
        {".gitignore", ""},
        {"a/.git2/x", ""},
        {"console.log", ""},
        {"com10", ""},
        {"com0.txt", ""},
        {"lpt", ""},
        {"auxiliary/x", ""},
        {"conf/con-tent", ""},
        {"a\u00a0b.txt", ""},
        {"\u00e4rger/\u00fcbung.md", ""},
        {"\xff\xfe.txt", ""}, // undecodable bytes read as U+FFFD: no control character
        {"a\xc2\x85"
         "b",
         ""}, // U+0085 is a C1 control: only C0 and DEL are refused
        {name240, ""},
        // length, forbidden characters, absolute and unclean names
        {"", unsafePath},
        {name241, unsafePath},
        {"/a", unsafePath},
        {"C:/a", unsafePath},
        {"a\\b", unsafePath},
        {"a:b", unsafePath},
        {"a*b", unsafePath},
        {"a?b", unsafePath},
        {"a\"b", unsafePath},
        {"a<b", unsafePath},
        {"a>b", unsafePath},
        {"a|b", unsafePath},
        {"a//b", unsafePath},
        {"a/./b", unsafePath},
        {"./a", unsafePath},
        {"a/../b", unsafePath},
        {"a/../../b", unsafePath},
        {"a/..", unsafePath},
        {"src/", unsafePath},
        {"a*\t", unsafePath}, // the first rule wins
        {"a\t/./b", unsafePath},
        // control characters
        {"a\tb", control},
        {"a\nb", control},
        {std::string_view("a\0b", 3), control},
        {"a\x1f", control},
        {"a\x7f", control},
        {"con\t", control}, // checked before the path elements
        // path elements
        {"..", component},
        {"../a", component},
        {".", component},
        {".git", component},
        {".git/config", component},
        {".GIT/hooks/pre-commit", component},
        {"src/.Git", component},
        {"notes.", component},
        {"notes /a", component},
        {"a/b ", component},
        {"aux.txt", component},
        {"docs/CON", component},
        {"com1.json", component},
        {"LPT9", component},
        {"Nul", component},
        {"prn.tar.gz", component},
        {"a/CoM5.x/b", component},
        {"lpt1.", component},
        {"con.", component},
    });
    // The name goes through quote, so a tab or NUL in a failing case shows as an escape.
    for (const auto& [name, reason] : cases) {
        EXPECT_EQ(reasonFor(name), reason) << "name: " << quote(name);
    }
}

TEST(Quote, EscapesWhatIsNotPrintable) {
    const auto cases = std::to_array<std::pair<std::string_view, std::string_view>>({
        {"", R"("")"},
        {"src/app.js", R"("src/app.js")"},
        {"a\"b", R"("a\"b")"},
        {"a\\b", R"("a\\b")"},
        {"a\tb", R"("a\tb")"},
        {"a\nb\r", R"("a\nb\r")"},
        {"\a\b\f\v", R"("\a\b\f\v")"},
        {"\x01\x1f", R"("\x01\x1f")"},
        {"a\x7f", R"("a\x7f")"},
        {"a\u00a0b", R"("a\u00a0b")"},
        {"\u00e4\u00f6\u00fc\u00df", "\"\u00e4\u00f6\u00fc\u00df\""},
        {"\u65e5\u672c \u0416 \U0001F600", "\"\u65e5\u672c \u0416 \U0001F600\""},
        {"\u200b\u2028", R"("\u200b\u2028")"},                 // format character, line separator
        {"\u0085\u00ad", R"("\u0085\u00ad")"},                 // C1 control, soft hyphen
        {"\U000E0001\U000F0000", R"("\U000e0001\U000f0000")"}, // tag, private use
        {"a\xff\xe2\x82", R"("a\xff\xe2\x82")"},               // each undecodable byte on its own
        {"\xed\xa0\x80", R"("\xed\xa0\x80")"}, // an encoded surrogate is no character
    });
    // Both sides are byte strings, so each expectation pins the escape form exactly, including
    // lower-case hex digits.
    for (const auto& [text, quoted] : cases) {
        EXPECT_EQ(quote(text), quoted);
    }
}

// Cleaning works on text only: empty gives ".", leading ".." stays in a relative path but is
// dropped after the root, and "a/b/c/../../d" loses "c" and then "b" to give "a/d".
TEST(CleanPath, LexicalCleaning) {
    const auto cases = std::to_array<std::pair<std::string_view, std::string_view>>({
        {"", "."},
        {"a/b", "a/b"},
        {"a//b", "a/b"},
        {"a/./b", "a/b"},
        {"./a", "a"},
        {"a/", "a"},
        {"a/../b", "b"},
        {"a/..", "."},
        {"..", ".."},
        {"../a", "../a"},
        {"../../a/b/..", "../../a"},
        {"a/../../b", "../b"},
        {"/../a", "/a"},
        {"//a//b/", "/a/b"},
        {"a/b/c/../../d", "a/d"},
        {"abc/./../def", "def"},
    });
    // The input is streamed after a failure so the case that broke is named.
    for (const auto& [path, clean] : cases) {
        EXPECT_EQ(cleanPath(path), clean) << path;
    }
}

} // namespace
} // namespace baulotse::templatezip
