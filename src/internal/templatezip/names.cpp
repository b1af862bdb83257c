/*
 * Checks and formats ZIP entry names. `validName` accepts a name only when it is relative, at most
 * `maxNameBytes` long, free of the forbidden characters and of control characters, already equal
 * to its `cleanPath` form, and made only of elements that `unsafeElement` passes. `quote` renders
 * a name readably for error texts. Errors carry only a message and an empty code.
 */
#include "internal/templatezip/names.h"

#include "internal/templatezip/templatezip.h"
#include "internal/unicode/unicode.h"

#include <algorithm>
#include <cstdint>

namespace baulotse::templatezip {

namespace {

ArchiveError reason(std::string_view text) {
    // The code stays empty because no system call failed here, only a name rule.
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
    // Only the part before the first dot counts, so "con.txt", "NUL" and "Aux.tar.gz" all match.
    const std::string_view base = element.substr(0, element.find('.'));
    for (std::string_view device : {"con", "prn", "aux", "nul"}) {
        if (equalsAsciiNoCase(base, device)) {
            return true;
        }
    }
    // Exactly one digit from 1 to 9 must follow: "com1" and "LPT9" match, while "com0" and "com10"
    // do not.
    if (base.size() == 4 && base[3] >= '1' && base[3] <= '9') {
        const std::string_view stem = base.substr(0, 3);
        return equalsAsciiNoCase(stem, "com") || equalsAsciiNoCase(stem, "lpt");
    }
    return false;
}

bool unsafeElement(std::string_view element) {
    // ".git" is compared without letter case, so ".GIT" is refused, while ".gitignore" passes. A
    // trailing dot or space is refused as well.
    return element.empty() || element == "." || element == ".." ||
           equalsAsciiNoCase(element, ".git") || element.back() == '.' || element.back() == ' ' ||
           deviceName(element);
}

} // namespace

std::string quote(std::string_view text) {
    static constexpr char hex[] = "0123456789abcdef";
    auto escape = [&](std::string& out, char prefix, std::uint32_t value, int digits) {
        out += '\\';
        out += prefix;
        // Writes hexadecimal digits from the most significant nibble down: U+00A0 with 4 digits
        // gives "00a0".
        for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) {
            out += hex[value >> shift & 0xF];
        }
    };
    std::string out = "\"";
    while (!text.empty()) {
        const unicode::Rune r = unicode::decode(text);
        if (!r.valid) {
            // Each byte the decoder counted in the ill-formed sequence gets its own escape, for
            // example 0xFF as "\xff".
            for (const char byte : text.substr(0, r.width)) {
                escape(out, 'x', static_cast<unsigned char>(byte), 2);
            }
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
        // Advances by the decoded width in every branch, so the loop moves through the whole text.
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
            // Drops the last element: for "a/b/.." `out` is "a/b", and the scan back stops at the
            // slash, leaving "a". For "a/.." it reaches `dotdot` 0 and leaves "".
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
            // A separator is added before every element except the first, or right after a leading
            // "/".
            if ((rooted && out.size() != 1) || (!rooted && !out.empty())) {
                out += '/';
            }
            for (; r < n && path[r] != '/'; ++r) {
                out += path[r];
            }
        }
    }
    // Both "" and "a/.." end here as ".".
    return out.empty() ? "." : out;
}

Status validName(std::string_view name) {
    if (name.empty() || name.size() > maxNameBytes ||
        name.find_first_of(forbiddenCharacters) != std::string_view::npos || name[0] == '/') {
        return std::unexpected(reason("unsafe path"));
    }
    // Any name that cleaning would change is refused, for example "a//b", "./a", "a/../b", "a/" or
    // "..".
    if (cleanPath(name) != name) {
        return std::unexpected(reason("unsafe path"));
    }
    for (std::string_view rest = name; !rest.empty();) {
        const unicode::Rune r = unicode::decode(rest);
        if (r.value < 0x20 || r.value == 0x7F) {
            return std::unexpected(reason("control character"));
        }
        rest.remove_prefix(r.width);
    }
    for (std::size_t start = 0;;) {
        // When no further "/" exists, `find` returns npos and `min` turns it into the end of the
        // name, so the last element is checked too.
        const std::size_t end = std::min(name.find('/', start), name.size());
        // Every element is checked, so "docs/con.txt" fails even though the final name alone looks
        // harmless.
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

} // namespace baulotse::templatezip
