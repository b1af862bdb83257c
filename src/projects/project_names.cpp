/*
 * Checks candidate project names against the character pattern and the reserved names, and
 * combines both checks into the German message that slugError returns; a pattern failure is
 * reported before a reservation.
 */
#include "projects/project_names.h"

#include <algorithm>

namespace baulotse {

namespace {

bool isLowerOrDigit(char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

} // namespace

bool matchesNamePattern(std::string_view name) {
    if (name.size() < 3 || name.size() > 40) {
        return false;
    }
    // The length check above guarantees that front() and back() exist; a leading digit or hyphen,
    // or a trailing hyphen, fails here.
    if (name.front() < 'a' || name.front() > 'z' || !isLowerOrDigit(name.back())) {
        return false;
    }
    return std::ranges::all_of(name, [](char c) { return isLowerOrDigit(c) || c == '-'; });
}

bool isReservedName(std::string_view name) {
    if (std::ranges::find(reservedNames, name) != reservedNames.end()) {
        return true;
    }
    // For example "com5" and "lpt1" are reserved, while "com0" and "com10" are not.
    return name.size() == 4 && (name.starts_with("com") || name.starts_with("lpt")) &&
           name[3] >= '1' && name[3] <= '9';
}

std::string slugError(std::string_view name) {
    if (!matchesNamePattern(name) || name.find("--") != std::string_view::npos) {
        return std::string(nameRuleMessage);
    }
    if (isReservedName(name)) {
        return std::string(reservedNameMessage);
    }
    return {};
}

} // namespace baulotse
