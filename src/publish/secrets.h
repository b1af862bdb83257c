#pragma once
/// The content block rule: well-known access keys inside a file that is about to leave the
/// machine. A pure function on the file's first bytes, so that it serves the working tree
/// (the change list and the staged check) and the blobs of a push alike.

#include <cstddef>
#include <string>
#include <string_view>

namespace baulotse {

/// How many bytes from the start of a file the content rule reads (1 MiB); a key further
/// in is not looked for.
inline constexpr std::size_t secretScanLimit = 1048576;

/// The reason why a file whose first bytes are `head` (at most `secretScanLimit` of them)
/// may not be uploaded, or the empty text when it may.
///
/// A NUL byte anywhere in `head` makes the file binary, which passes. Otherwise the first
/// key found gives "enthält einen Zugangsschlüssel (KIND, Zeile N)", N counting lines
/// (split at "\n") from 1. Only formats that are keys beyond doubt are looked for:
/// - "privater Schlüssel": "-----BEGIN PRIVATE KEY-----", likewise with "RSA ", "OPENSSH ",
///   "EC ", "DSA " or "ENCRYPTED " before "PRIVATE", and "-----BEGIN PGP PRIVATE KEY
///   BLOCK-----";
/// - "GitHub-Token": "ghp_", "gho_", "ghu_", "ghs_" or "ghr_" and 36 ASCII letters or
///   digits; "github_pat_" and 82 of [A-Za-z0-9_];
/// - "AWS-Zugangsschlüssel": "AKIA" or "ASIA" and 16 of [A-Z0-9];
/// - "Google-API-Schlüssel": "AIza" and 35 of [A-Za-z0-9_-];
/// - "Stripe-Schlüssel": "sk_live_" or "rk_live_" and at least 24 ASCII letters or digits;
/// - "Slack-Token": "xoxb-", "xoxp-", "xoxa-", "xoxr-" or "xoxs-" and at least 10 of
///   [A-Za-z0-9-];
/// - "npm-Token": "npm_" and 36 ASCII letters or digits.
/// Every token but the private key header stands alone: the byte before it is none of
/// [A-Za-z0-9_-], and neither is the byte after a token of fixed length or after the
/// letters and digits of a Stripe key. So lock-file digests, longer base64 runs and names
/// that merely contain a prefix never match.
std::string secretReason(std::string_view head);

} // namespace baulotse
