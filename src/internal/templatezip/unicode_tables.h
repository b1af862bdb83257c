#pragma once
/// Unicode data for entry names: simple lower-case mappings and printable characters,
/// generated into unicode_tables.cpp by gen_unicode_tables.py.

#include <cstdint>
#include <span>

namespace baulotse::templatezip::unicode {

/// Characters first..last, every `stride`-th one, whose lower case is the character plus
/// `delta`.
struct LowerRun {
    char32_t first;
    char32_t last;
    std::int32_t delta;
    std::int32_t stride;
};

/// An inclusive range of characters.
struct Range {
    char32_t first;
    char32_t last;
};

/// Lower-case runs, sorted and disjoint.
extern const std::span<const LowerRun> lowerRuns;
/// Printable characters: letters, marks, numbers, punctuation, symbols and U+0020; sorted
/// and disjoint.
extern const std::span<const Range> printableRanges;

/// The simple lower-case form of `c` (itself when it has none).
char32_t simpleLower(char32_t c);
/// True when `c` is printable as above.
bool isPrintable(char32_t c);

} // namespace baulotse::templatezip::unicode
