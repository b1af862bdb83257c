#pragma once
/// Project names: the rule for names of new projects and the reserved names.
///
/// A project's name is its folder name, its package name, the name in its marker file and
/// the sub-domain of its future web address, so it is kept to lower-case ASCII.

#include <array>
#include <string>
#include <string_view>

namespace baulotse {

/// Names no new project may take: sub-domains the operator uses already, the program's own
/// name and Windows device names. The build copies this list into the page script, whose
/// check while the user types thus refuses the same names.
/// Besides these, "com1"–"com9" and "lpt1"–"lpt9" are reserved (`isReservedName`).
inline constexpr std::array<std::string_view, 16> reservedNames = {
    "www", "api", "admin",  "mail",     "dev",   "baulotse", "con", "prn",
    "aux", "nul", "status", "vorlagen", "hilfe", "portal",   "cdn", "docs",
};

/// The message for a name that breaks the name rule.
inline constexpr std::string_view nameRuleMessage =
    "Bitte 3–40 Zeichen verwenden: Kleinbuchstaben, Zahlen und einzelne Bindestriche, "
    "beginnend mit einem Buchstaben.";
/// The message for a reserved name.
inline constexpr std::string_view reservedNameMessage =
    "Dieser Name ist reserviert. Bitte einen anderen Namen wählen.";

/// Whether the whole of `name` matches the name pattern: 3 to 40 characters from a–z, 0–9
/// and "-", beginning with a letter and ending with a letter or digit. Double hyphens pass
/// this test (markers of older projects may hold them).
bool matchesNamePattern(std::string_view name);

/// Whether `name` is one of `reservedNames` or "com1"–"com9", "lpt1"–"lpt9" (compared
/// exactly).
bool isReservedName(std::string_view name);

/// Empty when `name` may be used for a new project; otherwise the German sentence that
/// explains why not: `nameRuleMessage` when it breaks the pattern or holds "--",
/// `reservedNameMessage` when it is reserved.
std::string slugError(std::string_view name);

} // namespace baulotse
