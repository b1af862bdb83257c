// RFC 3339 date and time: parsed strictly, kept with the offset and text it came with.

#include "internal/release/release.h"

#include <cstdio>

namespace baulotse::release {

namespace {

using namespace std::chrono;

/// Reads exactly `width` decimal digits at `pos`; -1 when any is not a digit.
int digits(std::string_view text, std::size_t pos, std::size_t width) {
    // Texts that are too short give -1, like bad digits. The zone parsing relies on this when an
    // offset is cut off.
    if (pos + width > text.size())
        return -1;
    int value = 0;
    for (std::size_t i = pos; i < pos + width; ++i) {
        const char c = text[i];
        if (c < '0' || c > '9')
            return -1;
        // At most four digits are ever read, so the value stays at or below 9999 and cannot
        // overflow.
        value = value * 10 + (c - '0');
    }
    return value;
}

std::string twoDigits(int v) {
    // Expects 0 to 99; it is only called with offset hours (at most 23) and minutes (at most 59).
    return std::string{static_cast<char>('0' + v / 10), static_cast<char>('0' + v % 10)};
}

} // namespace

std::optional<Timestamp> Timestamp::Parse(std::string_view text) {
    // "YYYY-MM-DDTHH:MM:SS" is 19 characters; a zone ("Z" or "+HH:MM") follows, and an
    // optional fraction before it.
    if (text.size() < 20)
        return std::nullopt;
    // The fixed positions up to 18 are in range because the text has at least 20 characters.
    const int y = digits(text, 0, 4), mo = digits(text, 5, 2), d = digits(text, 8, 2);
    const int h = digits(text, 11, 2), mi = digits(text, 14, 2), s = digits(text, 17, 2);
    if (y < 0 || mo < 0 || d < 0 || h < 0 || mi < 0 || s < 0 || text[4] != '-' || text[7] != '-' ||
        text[10] != 'T' || text[13] != ':' || text[16] != ':')
        return std::nullopt;
    // `ok()` refuses dates that do not exist: 2023-02-29 and month 13 fail, while 2024-02-29
    // passes.
    const year_month_day date{year{y}, month{static_cast<unsigned>(mo)},
                              day{static_cast<unsigned>(d)}};
    if (!date.ok() || h > 23 || mi > 59 || s > 59)
        return std::nullopt;

    std::size_t pos = 19;
    std::uint32_t nanos = 0;
    // `text[19]` exists because of the length check.
    if (text[pos] == '.') {
        ++pos;
        const std::size_t start = pos;
        while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9')
            ++pos;
        const std::size_t count = pos - start;
        if (count == 0)
            return std::nullopt;
        // Any number of digits is valid; the instant keeps nanoseconds and drops the rest
        // (the text keeps every digit).
        for (std::size_t i = 0; i < 9; ++i)
            nanos =
                nanos * 10 + (i < count ? static_cast<std::uint32_t>(text[start + i] - '0') : 0);
    }

    int offset = 0;
    if (pos < text.size() && text[pos] == 'Z') {
        ++pos;
    } else if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
        // If either group is missing or not digits, the `||` stops before `text[pos + 3]` is read.
        // Both groups being read means `pos + 6` is within the text.
        const int oh = digits(text, pos + 1, 2), om = digits(text, pos + 4, 2);
        if (oh < 0 || om < 0 || text[pos + 3] != ':' || oh > 23 || om > 59)
            return std::nullopt;
        // "-05:30" gives -330 and "+02:00" gives 120.
        offset = (text[pos] == '-' ? -1 : 1) * (oh * 60 + om);
        pos += 6;
    } else {
        return std::nullopt;
    }
    if (pos != text.size())
        return std::nullopt;

    Timestamp t;
    t.text_ = std::string(text);
    // Subtracting the offset turns local time into UTC: "10:00:00+02:00" is stored as 08:00:00.
    t.seconds_ =
        sys_seconds{sys_days{date}} + hours{h} + minutes{mi} + seconds{s} - minutes{offset};
    t.nanos_ = nanos;
    t.offsetMinutes_ = offset;
    return t;
}

Timestamp Timestamp::FromUTC(sys_seconds instant, std::uint32_t nanoseconds) {
    Timestamp t;
    t.seconds_ = instant;
    // Keeps the fraction in the range 0 to 999,999,999.
    t.nanos_ = nanoseconds % 1000000000u;
    // The offset is 0, so the text ends in "Z".
    t.text_ = t.Format();
    return t;
}

std::string Timestamp::Format() const {
    // Shifts back into the written offset, so the date and time appear as they were given.
    const sys_seconds local = seconds_ + minutes{offsetMinutes_};
    // `floor` rounds down for instants before 1970 too, such as year 1; truncation would land on
    // the next day.
    const sys_days day = floor<days>(local);
    const year_month_day date{day};
    const hh_mm_ss<seconds> time{local - day};

    char head[32];
    std::snprintf(head, sizeof head, "%04d-%02u-%02uT%02d:%02d:%02d", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                  static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                  static_cast<int>(time.seconds().count()));
    std::string out = head;
    if (nanos_ != 0) {
        std::string fraction = std::to_string(nanos_);
        // Pads to nine places and drops trailing zeros: 500000000 gives "5", and 1000 gives
        // "000001".
        fraction.insert(0, 9 - fraction.size(), '0');
        // `find_last_not_of` cannot return npos, because a nonzero `nanos_` has a nonzero digit.
        fraction.erase(fraction.find_last_not_of('0') + 1);
        out += '.';
        out += fraction;
    }
    // A zero offset is always written "Z", so an input of "+00:00" formats as "Z".
    if (offsetMinutes_ == 0) {
        out += 'Z';
    } else {
        const int abs = offsetMinutes_ < 0 ? -offsetMinutes_ : offsetMinutes_;
        out += offsetMinutes_ < 0 ? '-' : '+';
        out += twoDigits(abs / 60);
        out += ':';
        out += twoDigits(abs % 60);
    }
    return out;
}

bool Timestamp::IsZero() const {
    // Only the instant is compared, so a default value and any text naming 0001-01-01T00:00:00Z in
    // any offset both count as zero.
    return seconds_ == zeroInstant && nanos_ == 0;
}

} // namespace baulotse::release
