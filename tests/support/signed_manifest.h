#pragma once
/// Signed manifests for tests that play the operator: a fresh Ed25519 key pair and the
/// served "manifest.json" envelope built with libsodium directly, independent of the
/// program's own manifest writer.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace baulotse::testing {

/// The fields of a manifest document that tests vary; the rest are fixed valid values.
struct ManifestFields {
    std::string published = "2025-03-01T10:00:00Z";
    std::string domain = "apps.example.de";
    std::string templateVersion = "1.2.0";
    std::string templateFile = "vorlage-1.2.0.zip";
    std::string templateSHA256; ///< 64 lower-case hexadecimal digits
    std::int64_t templateSize = 0;
    std::string appVersion = "1.0.0";
    std::string appFile = "Baulotse-Setup.exe";
    std::string appSHA256 = std::string(64, 'a'); ///< 64 lower-case hexadecimal digits
    std::int64_t appSize = 1000;
    std::string operatorGitHub = "betreiber";
    std::string operatorEmail = "freigabe@example.de";
};

/// The manifest document as compact JSON, keys in their written order.
std::string manifestDocument(const ManifestFields& fields);

/// The SHA-256 digest of `data` as 64 lower-case hexadecimal digits (libsodium).
std::string sha256Hex(std::string_view data);

/// An operator key pair.
class TestSigner {
public:
    TestSigner(); ///< generates a new key pair

    /// The public key as the program's built-in text (standard base64, 44 characters).
    [[nodiscard]] std::string publicKeyText() const;
    [[nodiscard]] const std::array<std::uint8_t, 32>& publicKey() const { return public_; }

    /// The served envelope {"payload":…,"signature":…} over exactly `document`'s bytes.
    [[nodiscard]] std::string envelope(std::string_view document) const;
    /// An envelope whose signature belongs to other bytes than the payload it carries.
    [[nodiscard]] std::string envelopeWithForeignSignature(std::string_view document,
                                                           std::string_view signedBytes) const;

private:
    std::array<std::uint8_t, 32> public_{};
    std::array<std::uint8_t, 64> secret_{};
};

} // namespace baulotse::testing
