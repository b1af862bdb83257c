/*
 * Looks up simple lower-case mappings and the printable property by binary search over the
 * generated tables, which are sorted by first character and do not overlap. It also tests white
 * space and trims it. `lowerCase` walks the text with `decode`, sends each non-ASCII character
 * through `simpleLower` and writes it back with `appendUtf8`.
 */
#include "internal/unicode/unicode.h"
#include "internal/unicode/unicode_tables.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

namespace baulotse::unicode {

char32_t simpleLower(char32_t c) {
    using detail::LowerRun;
    // The last run whose first character is at or below c is the only one that can hold c.
    const auto run = std::upper_bound(detail::lowerRuns.begin(), detail::lowerRuns.end(), c,
                                      [](char32_t x, const LowerRun& r) { return x < r.first; });
    if (run == detail::lowerRuns.begin()) {
        return c;
    }
    const LowerRun& r = *std::prev(run);
    // For a run with first 0x100, stride 2 and delta 1: 0x102 maps to 0x103, while 0x101 fails the
    // stride test and stays.
    if (c > r.last || (c - r.first) % static_cast<char32_t>(r.stride) != 0) {
        return c;
    }
    return static_cast<char32_t>(static_cast<std::int32_t>(c) + r.delta);
}

std::string lowerCase(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    while (!text.empty()) {
        // ASCII is its own lower case but for A-Z: most names are ASCII throughout, and
        // for them the decoding and the table search are spared.
        if (const auto byte = static_cast<unsigned char>(text[0]); byte < 0x80) {
            out += static_cast<char>(byte >= 'A' && byte <= 'Z' ? byte - 'A' + 'a' : byte);
            text.remove_prefix(1);
            continue;
        }
        const Rune r = decode(text);
        appendUtf8(out, simpleLower(r.value));
        // Width is always at least 1, so the loop moves on past each ill-formed subpart too.
        text.remove_prefix(r.width);
    }
    return out;
}

bool isPrintable(char32_t c) {
    using detail::Range;
    const auto range =
        std::upper_bound(detail::printableRanges.begin(), detail::printableRanges.end(), c,
                         [](char32_t x, const Range& r) { return x < r.first; });
    // If upper_bound returns the first range, c lies below every range.
    return range != detail::printableRanges.begin() && c <= std::prev(range)->last;
}

bool isWhiteSpace(char32_t c) {
    switch (c) {
    case 0x09:
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x20:
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
        return true;
    default:
        return c >= 0x2000 && c <= 0x200A;
    }
}

std::string_view trimWhiteSpace(std::string_view text) {
    // These starting values make an empty or all-blank text give first >= end, so the result is an
    // empty view.
    std::size_t first = text.size();
    std::size_t end = 0;
    for (std::size_t pos = 0; pos < text.size();) {
        const Rune r = decode(text.substr(pos));
        // Ill-formed bytes count as content, so trimming stops at them.
        if (!r.valid || !isWhiteSpace(r.value)) {
            first = std::min(first, pos);
            end = pos + r.width;
        }
        pos += r.width;
    }
    return first < end ? text.substr(first, end - first) : std::string_view();
}

} // namespace baulotse::unicode
