// Verification and validation of the manifest, the text patterns and version comparison.

#include "internal/release/release.h"
#include "internal/release/sodium.h"

#include <boost/regex.hpp>
#include <sodium.h>

namespace baulotse::release {

namespace {

/// Whole-text match. Boost.Regex's matcher is not recursive, so long input cannot exhaust
/// the stack; should it ever give up on a pathological input, the text does not match.
bool matches(std::string_view text, const boost::regex& pattern) {
    try {
        return boost::regex_match(text.begin(), text.end(), pattern);
    } catch (const std::exception&) {
        return false;
    }
}

// The patterns are compiled on first use and only read afterwards. Character classes are
// written out as ASCII ranges, so no letter outside A-Z can match; whole-text matching
// makes "^" and "$" redundant (and "$" never matches before a trailing line feed).
const boost::regex& versionPattern() {
    static const boost::regex re(
        R"((0|[1-9][0-9]{0,3})\.(0|[1-9][0-9]{0,3})\.(0|[1-9][0-9]{0,3}))");
    return re;
}
const boost::regex& fileNamePattern() {
    static const boost::regex re(R"([A-Za-z0-9][A-Za-z0-9._-]{0,99})");
    return re;
}
const boost::regex& checksumPattern() {
    static const boost::regex re(R"([a-f0-9]{64})");
    return re;
}
const boost::regex& domainPattern() {
    static const boost::regex re(R"((?:[a-z0-9](?:[a-z0-9-]{0,61}[a-z0-9])?\.)+[a-z]{2,63})");
    return re;
}
const boost::regex& gitHubUserPattern() {
    static const boost::regex re(R"([A-Za-z0-9](?:[A-Za-z0-9]|-[A-Za-z0-9]){0,38})");
    return re;
}
const boost::regex& emailPattern() {
    static const boost::regex re(
        R"([A-Za-z0-9._%+-]{1,64}@(?:[A-Za-z0-9-]{1,63}\.)+[A-Za-z]{2,63})");
    return re;
}

std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

bool endsWith(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

Status fail(std::string text) {
    return std::unexpected(std::move(text));
}

/// The three numbers of a valid version text.
std::array<int, 3> versionNumbers(std::string_view text) {
    std::array<int, 3> numbers{};
    std::size_t part = 0;
    for (char c : text) {
        if (c == '.')
            ++part;
        else
            numbers[part] = numbers[part] * 10 + (c - '0');
    }
    return numbers;
}

} // namespace

bool ValidVersion(std::string_view text) {
    return matches(text, versionPattern());
}

bool ValidGitHubUser(std::string_view text) {
    return matches(text, gitHubUserPattern());
}

bool ValidEmail(std::string_view text) {
    return text.size() <= 254 && matches(text, emailPattern());
}

Result<int> CompareVersions(std::string_view a, std::string_view b) {
    if (!ValidVersion(a) || !ValidVersion(b))
        return std::unexpected(std::string("invalid version"));
    const auto x = versionNumbers(a), y = versionNumbers(b);
    for (std::size_t i = 0; i < 3; ++i) {
        if (x[i] != y[i])
            return x[i] < y[i] ? -1 : 1;
    }
    return 0;
}

Status Artifact::validate(std::string_view name, std::string_view extension,
                          std::int64_t maxSize) const {
    const std::string prefix = std::string(name) + ": ";
    if (!ValidVersion(Version))
        return fail(prefix + "invalid version");
    if (!matches(File, fileNamePattern()) || File.find("..") != std::string::npos ||
        !endsWith(lower(File), lower(extension)))
        return fail(prefix + "invalid file name");
    if (!matches(SHA256, checksumPattern()))
        return fail(prefix + "invalid checksum");
    if (Size < 1 || Size > maxSize)
        return fail(prefix + "invalid size");
    return {};
}

Status Manifest::Validate() const {
    if (Schema != 1)
        return fail("unsupported manifest schema");
    if (Published.IsZero())
        return fail("missing publication time");
    // The length test comes first: it also keeps the pattern's work bounded.
    if (Domain.size() > 200 || !matches(Domain, domainPattern()))
        return fail("invalid domain");
    if (!OperatorGitHub.empty() && !ValidGitHubUser(OperatorGitHub))
        return fail("invalid operator GitHub account");
    if (!OperatorEmail.empty() && !ValidEmail(OperatorEmail))
        return fail("invalid operator email");
    if (Status st = Template.validate("template", ".zip", maxTemplateSize); !st)
        return st;
    return App.validate("app", ".exe", maxAppSize);
}

Result<Manifest> Verify(std::string_view data, std::span<const std::uint8_t> publicKey) {
    if (publicKey.size() != crypto_sign_PUBLICKEYBYTES)
        return std::unexpected(std::string("invalid public key"));
    if (data.size() > maxManifestSize)
        return std::unexpected(std::string("manifest too large"));

    envelope env;
    if (Status st = strictDecode(data, env); !st)
        return std::unexpected("invalid manifest envelope: " + st.error());

    const std::optional<std::string> payload = DecodeBase64(env.Payload);
    if (!payload)
        return std::unexpected(std::string("invalid manifest payload"));

    // The signature covers the payload bytes exactly as the publisher wrote them; they are
    // checked before the document is parsed at all.
    const std::optional<std::string> signature = DecodeBase64(env.Signature);
    if (!signature || signature->size() != crypto_sign_BYTES || !detail::sodiumReady() ||
        crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(signature->data()),
                                    reinterpret_cast<const unsigned char*>(payload->data()),
                                    payload->size(), publicKey.data()) != 0)
        return std::unexpected(std::string("invalid manifest signature"));

    Manifest manifest;
    if (Status st = strictDecode(*payload, manifest); !st)
        return std::unexpected("invalid manifest content: " + st.error());
    if (Status st = manifest.Validate(); !st)
        return std::unexpected(st.error());
    return manifest;
}

Result<PublicKey> ParsePublicKey(std::string_view text) {
    const auto space = [](char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
    };
    while (!text.empty() && space(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && space(text.back()))
        text.remove_suffix(1);
    const std::optional<std::string> bytes = DecodeBase64(text);
    PublicKey key{};
    if (!bytes || bytes->size() != key.size())
        return std::unexpected(std::string("invalid public key"));
    std::copy(bytes->begin(), bytes->end(), key.begin());
    return key;
}

} // namespace baulotse::release
