#pragma once
/// Text helpers for entry names: quoting and path cleaning.

#include <cstddef>
#include <string>
#include <string_view>

namespace baulotse::templatezip {

/// `text` between double quotation marks, with a backslash before `"` and `\`, printable
/// characters (umlauts included) kept, and escapes for the rest: \a \b \f \n \r \t \v,
/// \xHH for other characters below U+0020, for U+007F and for each byte of ill-formed UTF-8,
/// \uHHHH and \UHHHHHHHH above (for example U+00A0 as \u00a0).
std::string quote(std::string_view text);

/// The lexically cleaned form of a "/"-separated path: runs of "/" become one, "." elements
/// are dropped, ".." drops the element before it (a leading ".." stays, and ".." right after
/// a leading "/" is dropped), a trailing "/" is dropped, and an empty result is ".".
std::string cleanPath(std::string_view path);

} // namespace baulotse::templatezip
