/*
 * Converts text between UTF-8 and UTF-16 and between UTF-8 and filesystem paths, and provides
 * small ASCII-only string helpers; unicode::decode reads the UTF-8 runes and unicode::appendUtf8
 * writes them.
 */
#include "base/text.h"

#include "internal/unicode/unicode.h"

namespace baulotse {

std::u16string utf8ToUtf16(std::string_view text) {
    std::u16string out;
    out.reserve(text.size());
    while (!text.empty()) {
        const unicode::Rune r = unicode::decode(text);
        text.remove_prefix(r.width);
        char32_t cp = r.value;
        // Code points above the BMP become a surrogate pair: U+1F600 minus 0x10000 is 0xF600, its
        // top ten bits 0x3D give 0xD83D, and its low ten bits 0x200 give 0xDE00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (cp >> 10));
            out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
        } else {
            out += static_cast<char16_t>(cp);
        }
    }
    return out;
}

std::string utf16ToUtf8(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t cp = text[i];
        // A pair counts only when a high surrogate is directly followed by a low one; the bound
        // check keeps a high surrogate at the very end from reading past the text.
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            // This reverses the split: 0xD83D, 0xDE00 gives 0x10000 + (0x3D << 10) + 0x200 =
            // 0x1F600, and the extra ++i skips the low half.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = unicode::replacement;
        }
        unicode::appendUtf8(out, cp);
    }
    return out;
}

std::filesystem::path toPath(std::string_view utf8) {
    // Building the path from a u8string marks the bytes as UTF-8, so no narrow code page
    // conversion takes place.
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string fromPath(const std::filesystem::path& path) {
    std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

std::string asciiLower(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return out;
}

std::string_view trimSpace(std::string_view text) {
    constexpr std::string_view blanks = " \t\r\n\v\f";
    size_t first = text.find_first_not_of(blanks);
    // A text made only of blanks, or an empty one, gives an empty view; otherwise the last
    // non-blank is sure to exist.
    if (first == std::string_view::npos) {
        return {};
    }
    size_t last = text.find_last_not_of(blanks);
    return text.substr(first, last - first + 1);
}

std::vector<std::string_view> splitOn(std::string_view text, char separator) {
    std::vector<std::string_view> pieces;
    // The loop stops at the end of the text, so a trailing separator adds no empty piece and empty
    // text gives no pieces; ",a" with ',' still gives "" and "a".
    for (std::size_t pos = 0; pos < text.size();) {
        std::size_t end = text.find(separator, pos);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        pieces.push_back(text.substr(pos, end - pos));
        pos = end + 1;
    }
    return pieces;
}

std::string hexLower(std::string_view bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (unsigned char b : bytes) {
        // The high nibble comes first, so byte 0xAB becomes "ab".
        out += digits[b >> 4];
        out += digits[b & 0x0F];
    }
    return out;
}

} // namespace baulotse
