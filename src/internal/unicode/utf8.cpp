#include "internal/unicode/unicode.h"

namespace baulotse::unicode {

Rune decode(std::string_view text) {
    const auto lead = static_cast<unsigned char>(text[0]);
    if (lead < 0x80) {
        return {.value = lead, .width = 1, .valid = true};
    }
    // The lead byte gives the length and the range of the second byte, which alone rules out
    // overlong forms (E0, F0), surrogates (ED) and code points above U+10FFFF (F4).
    std::size_t length = 0;
    char32_t value = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, value = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, value = lead & 0x0F;
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, value = lead & 0x07;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return {.value = replacement, .width = 1, .valid = false};
    }
    for (std::size_t i = 1; i < length; ++i) {
        // The bytes so far are a maximal subpart: the first that does not fit ends it and
        // is read again as the start of what follows.
        if (i == text.size()) {
            return {.value = replacement, .width = i, .valid = false};
        }
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte < low || byte > high) {
            return {.value = replacement, .width = i, .valid = false};
        }
        value = value << 6 | (byte & 0x3F);
        low = 0x80;
        high = 0xBF;
    }
    return {.value = value, .width = length, .valid = true};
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

std::string sanitizeUtf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    while (!text.empty()) {
        const Rune r = decode(text);
        if (r.valid) {
            out.append(text.substr(0, r.width));
        } else {
            appendUtf8(out, replacement);
        }
        text.remove_prefix(r.width);
    }
    return out;
}

bool validUtf8(std::string_view text) {
    while (!text.empty()) {
        const Rune r = decode(text);
        if (!r.valid) {
            return false;
        }
        text.remove_prefix(r.width);
    }
    return true;
}

} // namespace baulotse::unicode
