// The content block rule: which access keys it finds, on which line, and the look-alikes it
// leaves alone. Every token here is made of repeated characters, so that nothing that looks
// like a real key is committed.
#include "publish/changes.h"
#include "publish/secrets.h"
#include "support/temp_dir.h"

#include <algorithm>
#include <boost/regex.hpp>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>

namespace baulotse {
namespace {

using namespace std::string_literals;

std::string reason(const std::string& kind, int line) {
    return "enthält einen Zugangsschlüssel (" + kind + ", Zeile " + std::to_string(line) + ")";
}

/// `token` on the third line of a small configuration file.
std::string onLineThree(const std::string& token) {
    return "// Einstellungen\r\nexport const name = \"shop\";\nconst key = \"" + token +
           "\";\nexport default key;\n";
}

TEST(SecretReason, FindsEachFormatOnItsLine) {
    struct Case {
        std::string token;
        const char* kind;
    };
    const Case cases[] = {
        {"-----BEGIN PRIVATE KEY-----", "privater Schlüssel"},
        {"-----BEGIN RSA PRIVATE KEY-----", "privater Schlüssel"},
        {"-----BEGIN OPENSSH PRIVATE KEY-----", "privater Schlüssel"},
        {"-----BEGIN EC PRIVATE KEY-----", "privater Schlüssel"},
        {"-----BEGIN DSA PRIVATE KEY-----", "privater Schlüssel"},
        {"-----BEGIN ENCRYPTED PRIVATE KEY-----", "privater Schlüssel"},
        {"-----BEGIN PGP PRIVATE KEY BLOCK-----", "privater Schlüssel"},
        {"ghp_" + std::string(36, 'a'), "GitHub-Token"},
        {"gho_" + std::string(18, 'B') + std::string(18, '7'), "GitHub-Token"},
        {"ghu_" + std::string(36, 'c'), "GitHub-Token"},
        {"ghs_" + std::string(36, 'D'), "GitHub-Token"},
        {"ghr_" + std::string(36, '0'), "GitHub-Token"},
        {"github_pat_" + std::string(22, 'E') + "_" + std::string(59, 'f'), "GitHub-Token"},
        {"AKIA" + std::string(16, 'Q'), "AWS-Zugangsschlüssel"},
        {"ASIA" + std::string(8, 'Z') + std::string(8, '4'), "AWS-Zugangsschlüssel"},
        {"AIza" + std::string(35, 'g'), "Google-API-Schlüssel"},
        {"AIza" + std::string(16, 'H') + "-_" + std::string(17, 'i'), "Google-API-Schlüssel"},
        {"sk_live_" + std::string(24, 'j'), "Stripe-Schlüssel"},
        {"rk_live_" + std::string(99, 'K'), "Stripe-Schlüssel"},
        {"xoxb-" + std::string(10, '1'), "Slack-Token"},
        {"xoxp-1111111111-2222222222-" + std::string(24, 'l'), "Slack-Token"},
        {"xoxa-" + std::string(12, 'm'), "Slack-Token"},
        {"xoxr-" + std::string(12, 'n'), "Slack-Token"},
        {"xoxs-" + std::string(12, 'o'), "Slack-Token"},
        {"npm_" + std::string(36, 'p'), "npm-Token"},
    };
    for (const auto& [token, kind] : cases) {
        EXPECT_EQ(secretReason(onLineThree(token)), reason(kind, 3)) << token;
    }
}

TEST(SecretReason, FindsTokensWhereverTheyStandAlone) {
    const std::string token = "ghp_" + std::string(36, 'a');
    const std::string found = reason("GitHub-Token", 1);
    for (const std::string& text : {
             token,
             token + "\n",
             "GITHUB_TOKEN=" + token,
             "token: " + token + "\n",
             "{\"token\":\"" + token + "\"}",
             "https://x-access-token:" + token + "@github.com/acme/shop.git",
             "https://" + token + "@github.com/acme/shop.git",
             "Authorization: Bearer " + token + "\r\n",
             "<meta content='" + token + "'>",
             "key=" + token + ".",
             "(" + token + ")",
         }) {
        EXPECT_EQ(secretReason(text), found) << text;
    }
    // Slack and Stripe tokens run on as far as their characters go.
    EXPECT_EQ(secretReason("SLACK=xoxb-" + std::string(50, '9') + "-" + std::string(30, 'z')),
              reason("Slack-Token", 1));
    EXPECT_EQ(secretReason("stripe(\"sk_live_" + std::string(107, 'q') + "\")"),
              reason("Stripe-Schlüssel", 1));
}

TEST(SecretReason, TheFirstKeyGivesTheReason) {
    const std::string aws = "AKIA" + std::string(16, 'W');
    const std::string npm = "npm_" + std::string(36, 'n');
    EXPECT_EQ(secretReason("a\nb\nc\nd " + npm + " " + aws + "\n" + aws), reason("npm-Token", 4));
    EXPECT_EQ(secretReason("a\n" + aws + "\n-----BEGIN PRIVATE KEY-----\n"),
              reason("AWS-Zugangsschlüssel", 2));
    EXPECT_EQ(secretReason("a\n-----BEGIN EC PRIVATE KEY-----\n" + aws + "\n"),
              reason("privater Schlüssel", 2));
    // Lines are counted at "\n" alone; carriage returns and empty lines count as Git shows.
    EXPECT_EQ(secretReason("\n\r\n\n\n" + aws), reason("AWS-Zugangsschlüssel", 5));
    const std::string deep = std::string(1000, '\n') + "-----BEGIN DSA PRIVATE KEY-----";
    EXPECT_EQ(secretReason(deep), reason("privater Schlüssel", 1001));
}

TEST(SecretReason, LeavesLookAlikesAlone) {
    // Standard base64 as in package-lock.json's integrity values, with key prefixes inside.
    const std::string base64Run =
        "Zm9vYmFy" + ("AKIA" + std::string(16, 'R')) + "a+/" + ("ghp_" + std::string(36, 'S')) +
        "0" + ("AIza" + std::string(35, 'T')) + "9+" + ("ASIA" + std::string(16, 'U')) + "x/" +
        ("npm_" + std::string(36, 'v')) + "w==";
    ASSERT_GE(base64Run.size(), 86u);
    const std::string lock = "{\n  \"packages\": {\n    \"node_modules/vite\": {\n"
                             "      \"integrity\": \"sha512-" +
                             base64Run + "\"\n    }\n  }\n}\n";
    for (const std::string& text : {
             lock,
             "sha512-AKIA" + std::string(16, 'R') + "==", // the hyphen joins it to the name
             "sha512-ghp_" + std::string(36, 'a'),
             "sha1-" + ("npm_" + std::string(36, 'n')),
             "-----BEGIN PUBLIC KEY-----\nMFkwEw\n-----END PUBLIC KEY-----\n"s,
             "-----BEGIN RSA PUBLIC KEY-----"s,
             "-----BEGIN CERTIFICATE-----"s,
             "-----BEGIN OPENSSH PUBLIC KEY-----"s,
             "-----BEGIN PRIVATE KEY----"s,
             "----BEGIN PRIVATE KEY-----"s,
             "-----BEGIN private key-----"s,
             "-----END PRIVATE KEY-----"s,
             "ghp_kurz"s,
             "ghp_" + std::string(35, 'a'),
             "ghp_" + std::string(37, 'a'),
             "ghp_" + std::string(36, 'a') + "_",
             "ghp_" + std::string(36, 'a') + "-x",
             "ghp_" + std::string(35, 'a') + "+",
             "xghp_" + std::string(36, 'a'),
             "_ghp_" + std::string(36, 'a'),
             "-ghp_" + std::string(36, 'a'),
             "ghx_" + std::string(36, 'a'),
             "Ghp_" + std::string(36, 'a'),
             "github_pat_" + std::string(81, 'b'),
             "github_pat_" + std::string(83, 'b'),
             "AKIA" + std::string(15, 'C'),
             "AKIA" + std::string(17, 'C'),
             "AKIA" + std::string(16, 'c'),
             "AKIA" + std::string(15, 'C') + "_",
             "MAKIA" + std::string(16, 'C'),
             "AIza" + std::string(34, 'd'),
             "AIza" + std::string(36, 'd'),
             "sk_test_" + std::string(30, 'e'),
             "rk_test_" + std::string(30, 'e'),
             "sk_live_" + std::string(23, 'e'),
             "sk_live_" + std::string(30, 'e') + "_x",
             "ask_live_" + std::string(30, 'e'),
             "xoxb-"s,
             "Slack-Token beginnen mit xoxb- oder xoxp-, etwa xoxb-123456789."s,
             "xoxc-" + std::string(20, 'f'),
             "xoxb_" + std::string(20, 'f'),
             "npm_" + std::string(35, 'g'),
             "npm_" + std::string(36, 'g') + "h_",
             "npm_install_" + std::string(36, 'g'),
             "pnpm_" + std::string(36, 'g'),
             ""s,
         }) {
        EXPECT_EQ(secretReason(text), "") << text;
    }
}

TEST(SecretReason, BinaryFilesPass) {
    const std::string token = "ghp_" + std::string(36, 'a');
    EXPECT_EQ(secretReason("\x89PNG\r\n\x1a\n"s + '\0' + token), "");
    EXPECT_EQ(secretReason(token + "\n" + std::string(1, '\0')), "");
    // UTF-16 text holds NUL bytes as well and is taken for binary.
    std::string utf16;
    for (char c : token) {
        utf16 += c;
        utf16 += '\0';
    }
    EXPECT_EQ(secretReason(utf16), "");
}

/// The reason by a plain reading of the formats: one regular expression, leftmost match.
std::string referenceReason(const std::string& text) {
    if (text.find('\0') != std::string::npos) {
        return "";
    }
    static const boost::regex pattern(
        R"((?<![A-Za-z0-9_-])(?:gh[pousr]_[A-Za-z0-9]{36}|github_pat_[A-Za-z0-9_]{82}|)"
        R"((?:AKIA|ASIA)[A-Z0-9]{16}|AIza[A-Za-z0-9_-]{35}|[sr]k_live_[A-Za-z0-9]{24,}|)"
        R"(npm_[A-Za-z0-9]{36})(?![A-Za-z0-9_-])|)"
        R"((?<![A-Za-z0-9_-])xox[bpars]-[A-Za-z0-9-]{10,}|)"
        R"(-----BEGIN (?:RSA |OPENSSH |EC |DSA |ENCRYPTED |)PRIVATE KEY-----|)"
        R"(-----BEGIN PGP PRIVATE KEY BLOCK-----)");
    boost::smatch match;
    if (!boost::regex_search(text, match, pattern)) {
        return "";
    }
    const std::string found = match.str();
    const char* kind = found.starts_with("-----") ? "privater Schlüssel"
                       : found.starts_with("g")   ? "GitHub-Token"
                       : found.starts_with("AKIA") || found.starts_with("ASIA")
                           ? "AWS-Zugangsschlüssel"
                       : found.starts_with("AIza") ? "Google-API-Schlüssel"
                       : found.starts_with("xox")  ? "Slack-Token"
                       : found.starts_with("npm_") ? "npm-Token"
                                                   : "Stripe-Schlüssel";
    const auto line = std::count(text.begin(), text.begin() + match.position(), '\n') + 1;
    return reason(kind, static_cast<int>(line));
}

TEST(SecretReason, AgreesWithARegularExpressionOnMixedText) {
    // Texts pieced together from prefixes, bodies of every length around the right one and
    // the characters that end or continue a token, so that near misses are common.
    const std::string pieces[] = {
        "ghp_",
        "gho_",
        "ghs_",
        "ghx_",
        "github_pat_",
        "AKIA",
        "ASIA",
        "AIza",
        "sk_live_",
        "rk_live_",
        "sk_test_",
        "xoxb-",
        "xoxp-",
        "xoxc-",
        "npm_",
        "-----BEGIN ",
        "PRIVATE KEY-----",
        "RSA ",
        "PGP PRIVATE KEY BLOCK-----",
        "PUBLIC KEY-----",
        std::string(9, 'a'),
        std::string(10, '7'),
        std::string(15, 'Q'),
        std::string(16, 'Q'),
        std::string(23, 'z'),
        std::string(24, 'z'),
        std::string(35, 'b'),
        std::string(36, 'b'),
        std::string(81, 'c'),
        std::string(82, 'c'),
        "a",
        "Z",
        "0",
        "_",
        "-",
        " ",
        "\n",
        "\r\n",
        "+",
        "/",
        "=",
        "\"",
        ".",
        "ä",
        std::string(1, '\0'),
    };
    std::uint32_t state = 12345;
    auto next = [&] { // a small linear congruential generator: the same texts every run
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    };
    int found = 0;
    for (int round = 0; round < 20000; ++round) {
        std::string text;
        for (std::uint32_t n = next() % 12; n > 0; --n) {
            std::string piece = pieces[next() % std::size(pieces)];
            if (piece[0] == '\0' && next() % 8 != 0) {
                continue; // keep most texts free of NUL bytes
            }
            text += piece;
        }
        const std::string want = referenceReason(text);
        ASSERT_EQ(secretReason(text), want) << testing::PrintToString(text);
        found += want.empty() ? 0 : 1;
    }
    EXPECT_GT(found, 500); // the texts do hold keys often enough to mean something
}

TEST(BlockedReason, ReadsTheFirstMebibyteOnly) {
    test::TempDir dir;
    const std::string token = "npm_" + std::string(36, 'n');
    auto verdict = [&](const char* name, const std::string& text) {
        std::ofstream(dir / name, std::ios::binary) << text;
        return blockedReason(dir.path(), name, ContentScan::on);
    };
    // Ending exactly at the limit: found.
    std::string filler(secretScanLimit - token.size(), 'x');
    filler[10] = '\n';
    filler.back() = ' ';
    EXPECT_EQ(verdict("innen.txt", filler + token), reason("npm-Token", 2));
    // One byte further: cut short by the limit, and what is left is too short to match.
    EXPECT_EQ(verdict("abgeschnitten.txt", filler + " " + token), "");
    // In the second mebibyte: not read.
    EXPECT_EQ(verdict("weiter.txt", std::string(secretScanLimit, '\n') + token + "\n"), "");

    EXPECT_EQ(verdict("klein.js", "const a = 1;\n" + token + "\n"), reason("npm-Token", 2));
    EXPECT_EQ(blockedReason(dir.path(), "klein.js", ContentScan::off), "");
    EXPECT_EQ(verdict("leer.js", ""), "");
    EXPECT_EQ(blockedReason(dir.path(), "fehlt.js", ContentScan::on), "");
    // The size rule comes first: a key in a file that is too large anyway.
    std::ofstream(dir / "gross.txt", std::ios::binary) << token;
    std::filesystem::resize_file(dir / "gross.txt", maxUploadSize + 1); // sparse
    EXPECT_EQ(blockedReason(dir.path(), "gross.txt", ContentScan::on), "größer als 50 MB");
    std::filesystem::resize_file(dir / "gross.txt", maxUploadSize);
    EXPECT_EQ(blockedReason(dir.path(), "gross.txt", ContentScan::on), ""); // NUL bytes
    // The name rules come before the content.
    EXPECT_EQ(verdict(".env", token), "Umgebungsdatei mit möglichen Zugangsdaten");
}

} // namespace
} // namespace baulotse
