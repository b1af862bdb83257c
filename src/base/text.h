#pragma once
/// Text helpers: UTF-8 is the program's inner encoding; UTF-16 only at Windows calls.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace baulotse {

/// UTF-8 to UTF-16; each maximal ill-formed subpart becomes U+FFFD (see unicode::decode).
std::u16string utf8ToUtf16(std::string_view text);
/// UTF-16 to UTF-8; unpaired surrogates become U+FFFD.
std::string utf16ToUtf8(std::u16string_view text);

/// A path from UTF-8 text, never through the ANSI code page.
std::filesystem::path toPath(std::string_view utf8);
/// The UTF-8 text of a path.
std::string fromPath(const std::filesystem::path& path);

/// ASCII lower-casing (letters A-Z only).
std::string asciiLower(std::string_view text);
/// Removes blanks, tabs, carriage returns and line feeds at both ends.
std::string_view trimSpace(std::string_view text);
/// Lower-case hexadecimal, two digits per byte.
std::string hexLower(std::string_view bytes);
/// The pieces of `text` between the separators, empty ones included; a separator at the end
/// ends the last piece and starts none ("a\0\0b\0" gives "a", "", "b").
std::vector<std::string_view> splitOn(std::string_view text, char separator);

} // namespace baulotse
