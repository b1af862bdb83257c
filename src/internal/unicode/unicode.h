#pragma once
/// Unicode text helpers for UTF-8 strings: the program's one UTF-8 decoder, simple
/// lower-casing, printable and white-space characters. Stands alone: no other part of the
/// program is included.
///
/// Ill-formed UTF-8 is read the way browsers and Python read it: each maximal subpart becomes
/// one U+FFFD. A maximal subpart is the longest start of a well-formed sequence that the next
/// byte does not continue ("\xE2\x82" before "X", or "\xE0" before "\x80", which would
/// make an overlong form), or else a single byte that starts no sequence (a continuation
/// byte, C0, C1, F5..FF).

#include <cstddef>
#include <string>
#include <string_view>

namespace baulotse::unicode {

/// U+FFFD, the character that stands for what could not be decoded.
inline constexpr char32_t replacement = 0xFFFD;

/// One decoded character of a UTF-8 text.
struct Rune {
    char32_t value;    ///< the character; U+FFFD for an ill-formed subpart
    std::size_t width; ///< bytes consumed: 1 to 4, or 1 to 3 for an ill-formed subpart
    bool valid;        ///< false when the bytes are an ill-formed subpart
};

/// Decodes the character at the start of `text`, which must not be empty. Overlong forms,
/// surrogates, code points above U+10FFFF and truncated sequences are ill-formed; `width`
/// is then the length of the maximal subpart.
Rune decode(std::string_view text);

/// Appends the UTF-8 form of `c` (a Unicode scalar value) to `out`.
void appendUtf8(std::string& out, char32_t c);

/// `text` with each maximal ill-formed subpart replaced by U+FFFD; well-formed text comes
/// back unchanged.
std::string sanitizeUtf8(std::string_view text);

/// True when `text` is well-formed UTF-8.
bool validUtf8(std::string_view text);

/// The simple lower-case form of `c` (itself when it has none).
char32_t simpleLower(char32_t c);

/// `text` in lower case by the simple Unicode mapping, each character on its own (for
/// example "README.md" → "readme.md", "ÄÖÜ" → "äöü", "ΣΑ" → "σα"); ill-formed subparts
/// become U+FFFD.
std::string lowerCase(std::string_view text);

/// True for letters, marks, numbers, punctuation, symbols (general categories L, M, N, P, S)
/// and U+0020; false for other spaces, controls, format characters, surrogates, private use
/// and unassigned code points.
bool isPrintable(char32_t c);

/// True for the characters with the Unicode White_Space property (the ASCII blanks, U+0085,
/// the no-break spaces, U+1680, U+2000..U+200A, the line and paragraph separators, U+205F
/// and U+3000).
bool isWhiteSpace(char32_t c);

/// `text` without the white-space characters at both ends; ill-formed subparts are no white
/// space and stay.
std::string_view trimWhiteSpace(std::string_view text);

} // namespace baulotse::unicode
