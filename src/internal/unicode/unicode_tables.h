#pragma once
/// Unicode data: simple lower-case mappings and printable characters, generated into
/// unicode_tables.cpp by gen_unicode_tables.py. Internal to the Unicode library.

#include <cstdint>
#include <span>

namespace baulotse::unicode::detail {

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

} // namespace baulotse::unicode::detail
