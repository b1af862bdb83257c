#include "internal/templatezip/names.h"

#include "internal/templatezip/templatezip.h"
#include "internal/templatezip/unicode_tables.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <iterator>

namespace baulotse::templatezip {

namespace {

constexpr char32_t replacement = 0xFFFD;

bool continuation(unsigned char b, unsigned char low = 0x80, unsigned char high = 0xBF) {
    return b >= low && b <= high;
}

ArchiveError reason(std::string_view text) {
    return ArchiveError{.message = std::string(text), .code = {}};
}

// The eight characters Windows does not allow in file names (besides controls and "/").
constexpr std::string_view forbiddenCharacters = "\\:*?\"<>|";

char asciiLower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equalsAsciiNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return asciiLower(x) == asciiLower(y);
           });
}

// A Windows device name, alone or with any extension: con, prn, aux, nul, com1-9, lpt1-9.
bool deviceName(std::string_view element) {
    const std::string_view base = element.substr(0, element.find('.'));
    for (std::string_view device : {"con", "prn", "aux", "nul"}) {
        if (equalsAsciiNoCase(base, device)) {
            return true;
        }
    }
    if (base.size() == 4 && base[3] >= '1' && base[3] <= '9') {
        const std::string_view stem = base.substr(0, 3);
        return equalsAsciiNoCase(stem, "com") || equalsAsciiNoCase(stem, "lpt");
    }
    return false;
}

bool unsafeElement(std::string_view element) {
    return element.empty() || element == "." || element == ".." ||
           equalsAsciiNoCase(element, ".git") || element.back() == '.' || element.back() == ' ' ||
           deviceName(element);
}

} // namespace

Rune decodeRune(std::string_view text) {
    const auto b0 = static_cast<unsigned char>(text[0]);
    const Rune invalid{.value = replacement, .width = 1, .valid = false};
    if (b0 < 0x80) {
        return {.value = b0, .width = 1, .valid = true};
    }
    auto at = [&](std::size_t i) {
        return static_cast<unsigned char>(text[i]);
    };
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        if (text.size() < 2 || !continuation(at(1))) {
            return invalid;
        }
        return {.value = static_cast<char32_t>((b0 & 0x1F) << 6 | (at(1) & 0x3F)),
                .width = 2,
                .valid = true};
    }
    if (b0 >= 0xE0 && b0 <= 0xEF) {
        // The second byte's range excludes overlong forms (E0) and surrogates (ED).
        const unsigned char low = b0 == 0xE0 ? 0xA0 : 0x80;
        const unsigned char high = b0 == 0xED ? 0x9F : 0xBF;
        if (text.size() < 3 || !continuation(at(1), low, high) || !continuation(at(2))) {
            return invalid;
        }
        return {.value =
                    static_cast<char32_t>((b0 & 0x0F) << 12 | (at(1) & 0x3F) << 6 | (at(2) & 0x3F)),
                .width = 3,
                .valid = true};
    }
    if (b0 >= 0xF0 && b0 <= 0xF4) {
        // Excludes overlong forms (F0) and code points above U+10FFFF (F4).
        const unsigned char low = b0 == 0xF0 ? 0x90 : 0x80;
        const unsigned char high = b0 == 0xF4 ? 0x8F : 0xBF;
        if (text.size() < 4 || !continuation(at(1), low, high) || !continuation(at(2)) ||
            !continuation(at(3))) {
            return invalid;
        }
        return {.value = static_cast<char32_t>((b0 & 0x07) << 18 | (at(1) & 0x3F) << 12 |
                                               (at(2) & 0x3F) << 6 | (at(3) & 0x3F)),
                .width = 4,
                .valid = true};
    }
    return invalid;
}

void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | c >> 6);
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | c >> 12);
        out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | c >> 18);
        out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
        out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

std::string sanitizedUtf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    while (!text.empty()) {
        const Rune r = decodeRune(text);
        if (r.valid) {
            out.append(text.substr(0, r.width));
        } else {
            appendUtf8(out, replacement);
        }
        text.remove_prefix(r.width);
    }
    return out;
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
        const Rune r = decodeRune(text);
        appendUtf8(out, unicode::simpleLower(r.value));
        text.remove_prefix(r.width);
    }
    return out;
}

std::string quote(std::string_view text) {
    static constexpr char hex[] = "0123456789abcdef";
    auto escape = [&](std::string& out, char prefix, std::uint32_t value, int digits) {
        out += '\\';
        out += prefix;
        for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) {
            out += hex[value >> shift & 0xF];
        }
    };
    std::string out = "\"";
    while (!text.empty()) {
        const Rune r = decodeRune(text);
        if (!r.valid) {
            escape(out, 'x', static_cast<unsigned char>(text[0]), 2);
        } else if (r.value == '"' || r.value == '\\') {
            out += '\\';
            out += static_cast<char>(r.value);
        } else if (unicode::isPrintable(r.value)) {
            out.append(text.substr(0, r.width));
        } else {
            switch (r.value) {
            case '\a':
                out += "\\a";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\v':
                out += "\\v";
                break;
            default:
                if (r.value < 0x20 || r.value == 0x7F) {
                    escape(out, 'x', r.value, 2);
                } else if (r.value < 0x10000) {
                    escape(out, 'u', r.value, 4);
                } else {
                    escape(out, 'U', r.value, 8);
                }
            }
        }
        text.remove_prefix(r.width);
    }
    out += '"';
    return out;
}

std::string cleanPath(std::string_view path) {
    if (path.empty()) {
        return ".";
    }
    const bool rooted = path[0] == '/';
    const std::size_t n = path.size();
    std::string out;
    std::size_t r = 0;
    std::size_t dotdot = 0; // out[..dotdot] is the part ".." may not remove
    if (rooted) {
        out += '/';
        r = dotdot = 1;
    }
    while (r < n) {
        if (path[r] == '/') {
            ++r;
        } else if (path[r] == '.' && (r + 1 == n || path[r + 1] == '/')) {
            ++r;
        } else if (path[r] == '.' && path[r + 1] == '.' && (r + 2 == n || path[r + 2] == '/')) {
            r += 2;
            if (out.size() > dotdot) {
                std::size_t w = out.size() - 1;
                while (w > dotdot && out[w] != '/') {
                    --w;
                }
                out.resize(w);
            } else if (!rooted) {
                if (!out.empty()) {
                    out += '/';
                }
                out += "..";
                dotdot = out.size();
            }
        } else {
            if ((rooted && out.size() != 1) || (!rooted && !out.empty())) {
                out += '/';
            }
            for (; r < n && path[r] != '/'; ++r) {
                out += path[r];
            }
        }
    }
    return out.empty() ? "." : out;
}

Status validName(std::string_view name) {
    if (name.empty() || name.size() > maxNameBytes ||
        name.find_first_of(forbiddenCharacters) != std::string_view::npos || name[0] == '/') {
        return std::unexpected(reason("unsafe path"));
    }
    if (cleanPath(name) != name) {
        return std::unexpected(reason("unsafe path"));
    }
    for (std::string_view rest = name; !rest.empty();) {
        const Rune r = decodeRune(rest);
        if (r.value < 0x20 || r.value == 0x7F) {
            return std::unexpected(reason("control character"));
        }
        rest.remove_prefix(r.width);
    }
    for (std::size_t start = 0;;) {
        const std::size_t end = std::min(name.find('/', start), name.size());
        if (unsafeElement(name.substr(start, end - start))) {
            return std::unexpected(reason("unsafe path component"));
        }
        if (end == name.size()) {
            break;
        }
        start = end + 1;
    }
    return {};
}

namespace unicode {

char32_t simpleLower(char32_t c) {
    const auto run = std::upper_bound(lowerRuns.begin(), lowerRuns.end(), c,
                                      [](char32_t x, const LowerRun& r) { return x < r.first; });
    if (run == lowerRuns.begin()) {
        return c;
    }
    const LowerRun& r = *std::prev(run);
    if (c > r.last || (c - r.first) % static_cast<char32_t>(r.stride) != 0) {
        return c;
    }
    return static_cast<char32_t>(static_cast<std::int32_t>(c) + r.delta);
}

bool isPrintable(char32_t c) {
    const auto range = std::upper_bound(printableRanges.begin(), printableRanges.end(), c,
                                        [](char32_t x, const Range& r) { return x < r.first; });
    return range != printableRanges.begin() && c <= std::prev(range)->last;
}

} // namespace unicode

} // namespace baulotse::templatezip
