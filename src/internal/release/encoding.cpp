// Base64 in its strict standard form and libsodium's start.

#include "internal/release/release.h"
#include "internal/release/sodium.h"

#include <sodium.h>

namespace baulotse::release {

namespace detail {

bool sodiumReady() {
    // sodium_init is itself safe to call repeatedly; the static makes it once per process.
    static const bool ready = sodium_init() >= 0;
    return ready;
}

} // namespace detail

namespace {

constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

/// The 6-bit value of a base64 character, or -1 outside the standard alphabet.
int sextet(char c) {
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

} // namespace

std::string EncodeBase64(std::span<const std::uint8_t> bytes) {
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const std::uint32_t n =
            (std::uint32_t{bytes[i]} << 16) | (std::uint32_t{bytes[i + 1]} << 8) | bytes[i + 2];
        out += alphabet[(n >> 18) & 63];
        out += alphabet[(n >> 12) & 63];
        out += alphabet[(n >> 6) & 63];
        out += alphabet[n & 63];
    }
    const std::size_t rest = bytes.size() - i;
    if (rest == 1) {
        const std::uint32_t n = std::uint32_t{bytes[i]} << 16;
        out += alphabet[(n >> 18) & 63];
        out += alphabet[(n >> 12) & 63];
        out += "==";
    } else if (rest == 2) {
        const std::uint32_t n =
            (std::uint32_t{bytes[i]} << 16) | (std::uint32_t{bytes[i + 1]} << 8);
        out += alphabet[(n >> 18) & 63];
        out += alphabet[(n >> 12) & 63];
        out += alphabet[(n >> 6) & 63];
        out += '=';
    }
    return out;
}

std::string EncodeBase64(std::string_view bytes) {
    return EncodeBase64(
        std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

std::optional<std::string> DecodeBase64(std::string_view text) {
    // Line breaks may wrap the text anywhere; everything else must be part of the encoding.
    std::string clean;
    clean.reserve(text.size());
    for (char c : text)
        if (c != '\r' && c != '\n')
            clean += c;
    if (clean.size() % 4 != 0)
        return std::nullopt;

    std::string out;
    out.reserve(clean.size() / 4 * 3);
    for (std::size_t i = 0; i < clean.size(); i += 4) {
        const bool last = i + 4 == clean.size();
        int padding = 0;
        if (last) {
            if (clean[i + 3] == '=')
                padding = clean[i + 2] == '=' ? 2 : 1;
        }
        std::uint32_t n = 0;
        for (int k = 0; k < 4 - padding; ++k) {
            const int v = sextet(clean[i + k]);
            if (v < 0)
                return std::nullopt; // also "=" before the last quantum or in its first half
            n |= static_cast<std::uint32_t>(v) << (18 - 6 * k);
        }
        out += static_cast<char>((n >> 16) & 0xff);
        if (padding == 2) {
            if ((n & 0xffff) != 0) // the last character carries bits that encode nothing
                return std::nullopt;
            continue;
        }
        out += static_cast<char>((n >> 8) & 0xff);
        if (padding == 1) {
            if ((n & 0xff) != 0)
                return std::nullopt;
            continue;
        }
        out += static_cast<char>(n & 0xff);
    }
    return out;
}

} // namespace baulotse::release
