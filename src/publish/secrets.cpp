#include "publish/secrets.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace baulotse {

namespace {

constexpr std::string_view kindKey = "privater Schlüssel";
constexpr std::string_view kindGitHub = "GitHub-Token";
constexpr std::string_view kindAWS = "AWS-Zugangsschlüssel";
constexpr std::string_view kindGoogle = "Google-API-Schlüssel";
constexpr std::string_view kindStripe = "Stripe-Schlüssel";
constexpr std::string_view kindSlack = "Slack-Token";
constexpr std::string_view kindNpm = "npm-Token";

// Character classes of the token bodies, as bits of one table.
constexpr unsigned char alnum = 1;      // [A-Za-z0-9]
constexpr unsigned char upperDigit = 2; // [A-Z0-9]
constexpr unsigned char word = 4;       // [A-Za-z0-9_]
constexpr unsigned char dashed = 8;     // [A-Za-z0-9-]
constexpr unsigned char token = 16;     // [A-Za-z0-9_-]: what a token must not touch

constexpr std::array<unsigned char, 256> classes = [] {
    std::array<unsigned char, 256> table{};
    for (int c = 0; c < 256; ++c) {
        const bool upper = c >= 'A' && c <= 'Z';
        const bool lower = c >= 'a' && c <= 'z';
        const bool digit = c >= '0' && c <= '9';
        unsigned char bits = 0;
        if (upper || lower || digit) {
            bits |= alnum | word | dashed | token;
        }
        if (upper || digit) {
            bits |= upperDigit;
        }
        if (c == '_') {
            bits |= word | token;
        }
        if (c == '-') {
            bits |= dashed | token;
        }
        table[static_cast<std::size_t>(c)] = bits;
    }
    return table;
}();

bool is(char c, unsigned char cls) {
    return (classes[static_cast<unsigned char>(c)] & cls) != 0;
}

/// How many bytes of class `cls` follow from `pos`, counting no further than `most`.
std::size_t run(std::string_view text, std::size_t pos, unsigned char cls,
                std::size_t most = std::string_view::npos) {
    const std::size_t end = pos + std::min(most, text.size() - pos);
    std::size_t i = pos;
    while (i < end && is(text[i], cls)) {
        ++i;
    }
    return i - pos;
}

/// Whether exactly `length` bytes of class `cls` start at `pos` and no token byte follows.
bool exactly(std::string_view text, std::size_t pos, unsigned char cls, std::size_t length) {
    if (pos > text.size() || run(text, pos, cls, length) != length) {
        return false;
    }
    return pos + length == text.size() || !is(text[pos + length], token);
}

/// Whether at least `least` bytes of class `cls` start at `pos`; with `alone`, the byte
/// after all of them must not be a token byte either.
bool atLeast(std::string_view text, std::size_t pos, unsigned char cls, std::size_t least,
             bool alone) {
    if (pos > text.size()) {
        return false;
    }
    const std::size_t length = run(text, pos, cls);
    return length >= least &&
           (!alone || pos + length == text.size() || !is(text[pos + length], token));
}

bool at(std::string_view text, std::size_t pos, std::string_view prefix) {
    return text.substr(pos).starts_with(prefix);
}

/// The kind of the token that starts at `pos`, where a token byte follows a byte that is
/// none (or the start); empty when none does.
std::string_view tokenAt(std::string_view text, std::size_t pos) {
    switch (text[pos]) {
    case 'g':
        if (at(text, pos, "github_pat_")) {
            return exactly(text, pos + 11, word, 82) ? kindGitHub : std::string_view();
        }
        if (pos + 4 <= text.size() && text[pos + 1] == 'h' &&
            std::string_view("pousr").find(text[pos + 2]) != std::string_view::npos &&
            text[pos + 3] == '_' && exactly(text, pos + 4, alnum, 36)) {
            return kindGitHub;
        }
        return {};
    case 'A':
        if ((at(text, pos, "AKIA") || at(text, pos, "ASIA")) &&
            exactly(text, pos + 4, upperDigit, 16)) {
            return kindAWS;
        }
        if (at(text, pos, "AIza") && exactly(text, pos + 4, token, 35)) {
            return kindGoogle;
        }
        return {};
    case 's':
    case 'r':
        if (at(text, pos + 1, "k_live_") && atLeast(text, pos + 8, alnum, 24, true)) {
            return kindStripe;
        }
        return {};
    case 'x':
        if (at(text, pos, "xox") && pos + 5 <= text.size() &&
            std::string_view("bpars").find(text[pos + 3]) != std::string_view::npos &&
            text[pos + 4] == '-' && atLeast(text, pos + 5, dashed, 10, false)) {
            return kindSlack;
        }
        return {};
    case 'n':
        if (at(text, pos, "npm_") && exactly(text, pos + 4, alnum, 36)) {
            return kindNpm;
        }
        return {};
    default:
        return {};
    }
}

/// Where the first private key header starts, or npos.
std::size_t privateKeyAt(std::string_view text) {
    constexpr std::string_view begin = "-----BEGIN ";
    static constexpr std::string_view labels[] = {
        "PRIVATE KEY-----",           "RSA PRIVATE KEY-----", "OPENSSH PRIVATE KEY-----",
        "EC PRIVATE KEY-----",        "DSA PRIVATE KEY-----", "ENCRYPTED PRIVATE KEY-----",
        "PGP PRIVATE KEY BLOCK-----",
    };
    for (std::size_t pos = text.find(begin); pos != std::string_view::npos;
         pos = text.find(begin, pos + 1)) {
        const std::string_view rest = text.substr(pos + begin.size());
        for (std::string_view label : labels) {
            if (rest.starts_with(label)) {
                return pos;
            }
        }
    }
    return std::string_view::npos;
}

} // namespace

std::string secretReason(std::string_view head) {
    if (head.empty() || std::memchr(head.data(), 0, head.size()) != nullptr) {
        return {}; // empty, or binary
    }
    // The header is found by a substring search; the tokens by a walk over the runs of
    // token bytes, each looked at only where it starts, and only up to the header.
    std::size_t found = privateKeyAt(head);
    std::string_view kind = found == std::string_view::npos ? std::string_view() : kindKey;
    const std::size_t end = std::min(found, head.size());
    std::size_t i = 0;
    while (i < end) {
        if (!is(head[i], token)) {
            ++i;
            continue;
        }
        if (std::string_view k = tokenAt(head, i); !k.empty()) {
            kind = k;
            found = i;
            break;
        }
        do {
            ++i;
        } while (i < head.size() && is(head[i], token));
    }
    if (kind.empty()) {
        return {};
    }
    const auto line =
        std::count(head.begin(), head.begin() + static_cast<std::ptrdiff_t>(found), '\n') + 1;
    return "enthält einen Zugangsschlüssel (" + std::string(kind) + ", Zeile " +
           std::to_string(line) + ")";
}

} // namespace baulotse
