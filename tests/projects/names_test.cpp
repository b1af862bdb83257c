/*
 * Checks the project-name rule behind slugError, which returns an empty string for an allowed
 * name. A name of the wrong shape gets the pattern message. A well-formed name that is reserved
 * gets the reserved message instead. Reserved names come from the reservedNames table plus
 * device-like names such as com1 or lpt9. The table itself is checked for its fixed members, for
 * duplicates and for matching the pattern.
 */
#include "projects/project_names.h"

#include <algorithm>
#include <array>
#include <gtest/gtest.h>
#include <string>

namespace baulotse {
namespace {

const std::string patternMessage = "Bitte 3–40 Zeichen verwenden: Kleinbuchstaben, Zahlen und "
                                   "einzelne Bindestriche, beginnend mit einem Buchstaben.";
const std::string reservedMessage = "Dieser Name ist reserviert. Bitte einen anderen Namen wählen.";

TEST(SlugError, AcceptsNamesWithinTheRule) {
    // "a" plus 39 "b" is the longest allowed name at 40 characters. com0, com10, cons and lpt are
    // not reserved, so only the single digits 1 to 9 after com or lpt are caught.
    for (const std::string& name :
         {std::string("abc"), std::string("a-b"), std::string("mein-projekt-2"),
          std::string("a") + std::string(39, 'b'), std::string("com0"), std::string("com10"),
          std::string("cons"), std::string("lpt"), std::string("a1b")}) {
        EXPECT_EQ(slugError(name), "") << name;
    }
}

TEST(SlugError, RefusesNamesBreakingThePattern) {
    // Covers too short (2 characters), too long (41), double or edge hyphens, a leading digit,
    // uppercase, underscore, blank, a non-ASCII letter, empty, and a trailing newline.
    for (const std::string& name :
         {std::string("ab"), std::string("a") + std::string(40, 'b'), std::string("a--b"),
          std::string("-abc"), std::string("abc-"), std::string("1abc"),
          std::string("Mein-Projekt"), std::string("mein_projekt"), std::string("mein projekt"),
          std::string("müll"), std::string(""), std::string("abc\n"), std::string("www--x")}) {
        EXPECT_EQ(slugError(name), patternMessage) << name;
    }
}

TEST(SlugError, RefusesReservedNames) {
    for (std::string_view name : reservedNames) {
        EXPECT_EQ(slugError(name), reservedMessage) << name;
    }
    // These device-like names are refused as reserved even where the table does not list them.
    for (const char* name : {"com1", "com9", "lpt1", "lpt9"}) {
        EXPECT_EQ(slugError(name), reservedMessage) << name;
    }
}

TEST(ReservedNames, HoldTheFixedNamesAndSixOfTheOperator) {
    for (const char* name :
         {"www", "api", "admin", "mail", "dev", "baulotse", "con", "prn", "aux", "nul"}) {
        EXPECT_TRUE(isReservedName(name)) << name;
    }
    for (std::string_view name : reservedNames) {
        // Every reserved name must be a name the rule would otherwise allow, or the reserved
        // message could never be reached for it.
        EXPECT_TRUE(matchesNamePattern(name)) << name;
    }
    // This copy only compiles while reservedNames is an array of exactly 16 string_views. Sorting
    // it lets adjacent_find detect any duplicate.
    std::array<std::string_view, 16> sorted = reservedNames;
    std::ranges::sort(sorted);
    EXPECT_EQ(std::ranges::adjacent_find(sorted), sorted.end()) << "duplicate reserved name";
}

} // namespace
} // namespace baulotse
