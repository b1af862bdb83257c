#pragma once
/// Text helpers for entry names: UTF-8 decoding, lower-casing, quoting and path cleaning.
/// Invalid UTF-8 is read byte by byte, each bad byte as U+FFFD, so that every byte string
/// has one reading.

#include <cstddef>
#include <string>
#include <string_view>

namespace baulotse::templatezip {

/// One decoded character of a UTF-8 text.
struct Rune {
    char32_t value;    ///< the character; U+FFFD for an invalid byte
    std::size_t width; ///< bytes consumed, 1 to 4 (1 for an invalid byte)
    bool valid;        ///< false when the byte at the position starts no valid sequence
};

/// Decodes the character at the start of `text`, which must not be empty. Overlong forms,
/// surrogates, code points above U+10FFFF and truncated sequences are invalid.
Rune decodeRune(std::string_view text);

/// Appends the UTF-8 form of `c` (a valid Unicode scalar value) to `out`.
void appendUtf8(std::string& out, char32_t c);

/// `text` with each invalid byte replaced by U+FFFD.
std::string sanitizedUtf8(std::string_view text);

/// `text` in lower case by the simple Unicode mapping, each character on its own (for
/// example "README.md" → "readme.md", "ÄÖÜ" → "äöü", "ΣΑ" → "σα"); invalid bytes become
/// U+FFFD.
std::string lowerCase(std::string_view text);

/// `text` between double quotation marks, with a backslash before `"` and `\`, printable
/// characters (umlauts included) kept, and escapes for the rest: \a \b \f \n \r \t \v,
/// \xHH for other characters below U+0020, for U+007F and for invalid bytes, \uHHHH and
/// \UHHHHHHHH above (for example U+00A0 as \u00a0).
std::string quote(std::string_view text);

/// The lexically cleaned form of a "/"-separated path: runs of "/" become one, "." elements
/// are dropped, ".." drops the element before it (a leading ".." stays, and ".." right after
/// a leading "/" is dropped), a trailing "/" is dropped, and an empty result is ".".
std::string cleanPath(std::string_view path);

} // namespace baulotse::templatezip
