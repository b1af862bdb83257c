#pragma once
/// Ill-formed UTF-8 and how the program reads it: each maximal subpart, the longest start of
/// a well-formed sequence or else a single byte, becomes one U+FFFD. Browsers and Python read
/// these the same way. Shared by the decoder's tests and the tests of what decodes with it.

#include <array>
#include <string_view>

namespace baulotse::testing {

struct Utf8Case {
    std::string_view bytes;
    std::string_view read; ///< the text with U+FFFD in place of each ill-formed subpart
};

// Where a byte follows a \x escape as a letter or digit, the literal is split so that it is
// not taken as part of the escape.
inline constexpr auto illFormedUtf8 = std::to_array<Utf8Case>({
    // Truncated: the start that was valid so far is one U+FFFD, and the byte that broke it
    // off is read anew.
    {"\xE2\x82", "\uFFFD"},
    {"\xE2\x82X", "\uFFFDX"},
    {"\xF0\x9F\x98", "\uFFFD"},
    {"\xF0\x9F\x98X", "\uFFFDX"},
    {"\xC2"
     "A",
     "\uFFFDA"},
    {"\xC2\xC2\xA9", "\uFFFD\u00A9"},
    {"\xF0\x9F\xE2\x82\xAC", "\uFFFD\u20AC"},
    {"\xE2\x82\xF0\x9F\x98\x80", "\uFFFD\U0001F600"},
    {"\xE0\xA0", "\uFFFD"},
    {"\xF0\x90", "\uFFFD"},
    {"\xED\x9F", "\uFFFD"},
    {"\xF4\x8F\xBF", "\uFFFD"},
    // Continuation bytes without a lead byte: one U+FFFD each.
    {"\x80", "\uFFFD"},
    {"\x80\xBF", "\uFFFD\uFFFD"},
    {"a\xBF\x80\x80\x80", "a\uFFFD\uFFFD\uFFFD\uFFFD"},
    // Overlong forms: C0 and C1 never lead; after E0 a byte below A0 and after F0 one below
    // 90 ends the sequence at its lead byte.
    {"\xC0\xAF", "\uFFFD\uFFFD"},
    {"\xC1\xBF", "\uFFFD\uFFFD"},
    {"\xE0\x80\xAF", "\uFFFD\uFFFD\uFFFD"},
    {"\xE0\x9F\xBF", "\uFFFD\uFFFD\uFFFD"},
    {"\xF0\x80\x80\xAF", "\uFFFD\uFFFD\uFFFD\uFFFD"},
    {"\xF0\x8F\xBF\xBF", "\uFFFD\uFFFD\uFFFD\uFFFD"},
    // Surrogates (ED followed by A0..BF), alone and as an encoded pair.
    {"\xED\xA0\x80", "\uFFFD\uFFFD\uFFFD"},
    {"\xED\xBF\xBF", "\uFFFD\uFFFD\uFFFD"},
    {"\xED\xA0\x80\xED\xB0\x80", "\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD"},
    // Beyond U+10FFFF: F4 followed by 90..BF, and the lead bytes F5..FF.
    {"\xF4\x90\x80\x80", "\uFFFD\uFFFD\uFFFD\uFFFD"},
    {"\xF5\x80\x80\x80", "\uFFFD\uFFFD\uFFFD\uFFFD"},
    {"\xF8\x88\x80\x80\x80", "\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD"},
    {"\xFE\xFF", "\uFFFD\uFFFD"},
    // All of it mixed (the worked example in chapter 3 of the Unicode standard).
    {"a\xF1\x80\x80\xE1\x80\xC2"
     "b\x80"
     "c\x80\xBF"
     "d",
     "a\uFFFD\uFFFD\uFFFDb\uFFFDc\uFFFD\uFFFDd"},
});

/// Well-formed characters at the edges of each sequence length and of the ranges the
/// ill-formed cases above exclude.
struct Utf8Character {
    std::string_view bytes;
    char32_t value;
};

inline constexpr auto edgeCharacters = std::to_array<Utf8Character>({
    {"\x7F", 0x7F},
    {"\xC2\x80", 0x80},
    {"\xDF\xBF", 0x7FF},
    {"\xE0\xA0\x80", 0x800},
    {"\xED\x9F\xBF", 0xD7FF},
    {"\xEE\x80\x80", 0xE000},
    {"\xEF\xBF\xBF", 0xFFFF},
    {"\xF0\x90\x80\x80", 0x10000},
    {"\xF4\x8F\xBF\xBF", 0x10FFFF},
});

} // namespace baulotse::testing
