// Version texts and their comparison, GitHub account names, e-mail addresses, public keys.

#include "internal/release/release.h"

#include <array>
#include <gtest/gtest.h>

namespace baulotse::release {
namespace {

TEST(CompareVersions, ComparesNumbersNotTexts) {
    // Each row holds two versions and the expected sign. Comparing texts would rank "1.0.10" below
    // "1.0.9", because the character '1' sorts before '9'. Comparing the parts as numbers, 10 > 9
    // gives 1.
    const std::array<std::tuple<std::string_view, std::string_view, int>, 9> cases{{
        {"1.0.0", "1.0.10", -1},
        {"1.0.10", "1.0.9", 1},
        {"2.0.0", "1.9999.9999", 1},
        {"1.2.3", "1.2.3", 0},
        {"0.0.0", "0.0.1", -1},
        {"0.10.0", "0.9.9", 1},
        {"9999.9999.9999", "9999.9999.9998", 1},
        {"1.0.0", "1.0.1", -1},
        {"1.1.0", "1.0.9999", 1},
    }};
    for (const auto& [a, b, expected] : cases) {
        auto r = CompareVersions(a, b);
        ASSERT_TRUE(r) << a << " " << b;
        EXPECT_EQ(*r, expected) << a << " " << b;
        // Swapping the arguments must negate the result, so each row also checks the reverse
        // order; equal versions stay at 0.
        EXPECT_EQ(*CompareVersions(b, a), -expected) << a << " " << b;
    }
}

TEST(CompareVersions, MalformedVersionsAreErrors) {
    // A malformed text is refused on either side. The cases are two parts only, a leading zero, a
    // suffix, a part over 9999, and the empty text.
    for (std::string_view bad : {"1.0", "01.0.0", "1.0.0-beta", "10000.0.0", ""}) {
        EXPECT_EQ(CompareVersions(bad, "1.0.0").error(), "invalid version") << bad;
        EXPECT_EQ(CompareVersions("1.0.0", bad).error(), "invalid version") << bad;
    }
}

TEST(ValidVersion, Table) {
    // As the table fixes the rules, there are exactly three parts joined by single dots. Each part
    // is an ASCII number from 0 to 9999, and a lone "0" is allowed but a longer part may not start
    // with zero. Nothing may come before or after, not even whitespace, a newline or a "v".
    const std::array<std::pair<std::string_view, bool>, 16> cases{{
        {"0.0.0", true},
        {"1.2.3", true},
        {"9999.9999.9999", true},
        {"10.20.30", true},
        {"10000.0.0", false},
        {"01.0.0", false},
        {"1.00.0", false},
        {"1.0", false},
        {"1.0.0.0", false},
        {"1.0.0\n", false},
        {" 1.0.0", false},
        {"v1.0.0", false},
        {"1.0.0-beta", false},
        {"1..0", false},
        {"1.-1.0", false},
        {"\xd9\xa1.0.0", false}, // Arabic-Indic digit one
    }};
    for (const auto& [text, valid] : cases)
        EXPECT_EQ(ValidVersion(text), valid) << text;
}

TEST(ValidGitHubUser, Table) {
    // The text is "a" followed by 38 times "-b": 1 + 38 × 2 = 77 characters with 39 letters. It is
    // valid even though 40 plain letters are not, so the table expects the limit of 39 to count
    // the non-hyphen characters.
    std::string hyphenated = "a";
    for (int i = 0; i < 38; ++i)
        hyphenated += "-b";
    ASSERT_EQ(hyphenated.size(), 77u);
    // Beyond length, hyphens may only stand between two other characters and never twice in a row.
    // Only ASCII letters, digits and hyphens are allowed.
    const std::array<std::pair<std::string, bool>, 14> cases{{
        {"a", true},
        {std::string(39, 'a'), true},
        {hyphenated, true},
        {"Octo-Cat-42", true},
        {std::string(40, 'a'), false},
        {hyphenated + "-b", false},
        {"-a", false},
        {"a-", false},
        {"a--b", false},
        {"", false},
        {"a_b", false},
        {"a.b", false},
        {"a\n", false},
        {"\xc3\xa4rger", false},
    }};
    for (const auto& [text, valid] : cases)
        EXPECT_EQ(ValidGitHubUser(text), valid) << text;
}

TEST(ValidEmail, Table) {
    // 64 + 1 + 63 + 1 + 63 + 1 + 57 + 1 + 3 = 254 bytes, all within the pattern's parts.
    const std::string local(64, 'x');
    const std::string longest = local + "@" + std::string(63, 'a') + "." + std::string(63, 'b') +
                                "." + std::string(57, 'c') + ".com";
    ASSERT_EQ(longest.size(), 254u);
    // This is one 'c' more than the longest case, so 255 bytes. Every part is still within its own
    // limit, and only the overall length check refuses it.
    const std::string tooLong = local + "@" + std::string(63, 'a') + "." + std::string(63, 'b') +
                                "." + std::string(58, 'c') + ".com";
    // The local part takes at most 64 bytes, as the 65-byte case shows. The domain needs a dot and
    // a top-level part of at least two characters. Underscores in the domain, spaces, a trailing
    // newline and non-ASCII bytes are all refused.
    const std::array<std::pair<std::string, bool>, 14> cases{{
        {"ops@example.com", true},
        {"first.last+tag%x_y-z@mail.example.co", true},
        {longest, true},
        {tooLong, false}, // the pattern alone would accept it
        {"ops@localhost", false},
        {std::string(65, 'x') + "@example.com", false},
        {"@example.com", false},
        {"ops@@example.com", false},
        {"ops@example.c", false},
        {"ops@exa_mple.com", false},
        {"ops example@example.com", false},
        {"ops@example.com\n", false},
        {"j\xc3\xbcrgen@example.com", false},
        {"", false},
    }};
    for (const auto& [text, valid] : cases)
        EXPECT_EQ(ValidEmail(text), valid) << text;
}

TEST(ParsePublicKey, AcceptsTheBuiltInTextForm) {
    PublicKey raw{};
    // The values i × 7 + 1 for i below 32 are all distinct and stay below 256, so a shifted or
    // swapped byte would change the decoded key.
    for (std::size_t i = 0; i < raw.size(); ++i)
        raw[i] = static_cast<std::uint8_t>(i * 7 + 1);
    const std::string text = EncodeBase64(raw);
    // 32 bytes make 11 groups of three, the last one short, so 11 × 4 = 44 characters ending in
    // one '='.
    ASSERT_EQ(text.size(), 44u);
    // Whitespace before and after the text is accepted, including a CRLF line end.
    for (const std::string& form : {text, text + "\n", "  " + text + " \r\n", "\t" + text}) {
        auto key = ParsePublicKey(form);
        ASSERT_TRUE(key) << form;
        EXPECT_EQ(*key, raw);
    }
    // Line breaks inside are skipped like anywhere in strict base64.
    EXPECT_TRUE(ParsePublicKey(text.substr(0, 20) + "\n" + text.substr(20)));
}

TEST(ParsePublicKey, RefusesAnythingElse) {
    // Lengths of 33 and 31 bytes encode to well-formed base64, so they are refused only because a
    // key must be exactly 32 bytes.
    const std::array<std::uint8_t, 33> long33{};
    const std::array<std::uint8_t, 31> short31{};
    std::string unpadded = EncodeBase64(PublicKey{});
    // This drops the trailing '=', so the padding is required.
    unpadded.pop_back();
    std::string urlSafe = EncodeBase64(PublicKey{0xfb, 0xff});
    ASSERT_EQ(urlSafe.substr(0, 3), "+/8");
    // Putting the URL-safe characters in place of '+' and '/' must be refused, so only the
    // standard alphabet is read.
    urlSafe.replace(0, 2, "-_");
    const std::array<std::string, 7> refused{
        EncodeBase64(long33),
        EncodeBase64(short31),
        unpadded,
        urlSafe,
        "",
        "   ",
        EncodeBase64(PublicKey{}).insert(10, " "),
    };
    for (const std::string& text : refused)
        EXPECT_EQ(ParsePublicKey(text).error(), "invalid public key") << text;
}

} // namespace
} // namespace baulotse::release
