// The program's one UTF-8 decoder and the Unicode helpers built on it.
#include "internal/unicode/unicode.h"
#include "support/utf8_cases.h"

#include <array>
#include <gtest/gtest.h>
#include <string>
#include <string_view>

namespace baulotse::unicode {
namespace {

TEST(Utf8, EachMaximalIllFormedSubpartIsOneReplacement) {
    for (const auto& [bytes, read] : testing::illFormedUtf8) {
        const std::string shown = ::testing::PrintToString(bytes);
        EXPECT_EQ(sanitizeUtf8(bytes), read) << shown;
        EXPECT_FALSE(validUtf8(bytes)) << shown;
        // Lower-casing reads them alike: an archive's duplicate check and the paths it
        // writes depend on that.
        EXPECT_EQ(lowerCase(bytes), lowerCase(read)) << shown;
    }
}

TEST(Utf8, EdgeCharactersDecodeAndEncode) {
    for (const auto& [bytes, value] : testing::edgeCharacters) {
        const std::string shown = ::testing::PrintToString(bytes);
        const Rune r = decode(bytes);
        EXPECT_EQ(r.value, value) << shown;
        EXPECT_EQ(r.width, bytes.size()) << shown;
        EXPECT_TRUE(r.valid) << shown;
        std::string encoded;
        appendUtf8(encoded, value);
        EXPECT_EQ(encoded, bytes) << shown;
        // Followed by more text, the character ends where it should.
        const std::string text = std::string(bytes) + "x";
        EXPECT_EQ(sanitizeUtf8(text), text) << shown;
        EXPECT_TRUE(validUtf8(text)) << shown;
    }
}

TEST(LowerCase, SimpleUnicodeMapping) {
    const auto cases = std::to_array<std::pair<std::string_view, std::string_view>>({
        {"README.md", "readme.md"},
        {".GITHUB/Workflows/Build.YML", ".github/workflows/build.yml"},
        {"\u00c4\u00d6\u00dc\u00c0\u00de", "\u00e4\u00f6\u00fc\u00e0\u00fe"}, // Latin-1
        {"\u00df\u00e4", "\u00df\u00e4"},                                     // already lower
        {"\u0100\u0102\u0139\u0178\u017d", "\u0101\u0103\u013a\u00ff\u017e"}, // Latin Ext-A
        {"\u0130", "i"}, // dotted capital I: its simple mapping
        {"\u0391\u03a3\u03a9\u0386", "\u03b1\u03c3\u03c9\u03ac"}, // Greek
        {"\u041f\u0420\u0418\u0412\u0415\u0422\u0401\u0404",
         "\u043f\u0440\u0438\u0432\u0435\u0442\u0451\u0454"},
        {"\u212a\u2126", "k\u03c9"},                  // Kelvin and Ohm signs
        {"\u10a0\u1e9e\uff21", "\u2d00\u00df\uff41"}, // Georgian, capital sharp s, fullwidth A
        {"\U00010400", "\U00010428"},                 // Deseret, outside the basic plane
        {"A\xffZ", "a\ufffdz"},                       // undecodable byte
    });
    for (const auto& [text, lower] : cases) {
        EXPECT_EQ(lowerCase(text), lower) << ::testing::PrintToString(text);
    }
    // Every ASCII character, alone and between others (the ASCII path), is its own lower
    // case but for A-Z.
    std::string ascii;
    std::string asciiLower;
    for (int c = 0; c < 0x80; ++c) {
        ascii += static_cast<char>(c);
        asciiLower += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        EXPECT_EQ(lowerCase(std::string(1, static_cast<char>(c))), asciiLower.substr(c)) << c;
    }
    EXPECT_EQ(lowerCase(ascii), asciiLower);
    EXPECT_EQ(lowerCase("ID_\u212aEY.PEM\u00c4x"), "id_key.pem\u00e4x");
}

TEST(WhiteSpace, TrimsTheWhiteSpacePropertyAtBothEnds) {
    const std::string every = "\t\n\v\f\r \u0085\u00a0\u1680\u2000\u2001\u2002\u2003\u2004\u2005"
                              "\u2006\u2007\u2008\u2009\u200a\u2028\u2029\u202f\u205f\u3000";
    const std::string padded = every + "a b" + every;
    const auto cases = std::to_array<std::pair<std::string_view, std::string_view>>({
        {"", ""},
        {every, ""},
        {"x", "x"},
        {padded, "a b"}, // inner white space stays
        {"\u00a0\u0085Kontakt\u3000\u2009", "Kontakt"},
        // No white space: zero-width space, Mongolian vowel separator, byte order mark,
        // the C0 separators U+001C..U+001F.
        {"\u200bx\u200b", "\u200bx\u200b"},
        {"\u180ex\ufeff", "\u180ex\ufeff"},
        {"\x1c\x1dx\x1e\x1f", "\x1c\x1dx\x1e\x1f"},
        // Ill-formed bytes are no white space, not even the start of one ("\xE2\x80").
        {"\xC2 x ", "\xC2 x"},
        {" x \xE2\x80", "x \xE2\x80"},
    });
    for (const auto& [text, trimmed] : cases) {
        EXPECT_EQ(trimWhiteSpace(text), trimmed) << ::testing::PrintToString(text);
    }
}

} // namespace
} // namespace baulotse::unicode
