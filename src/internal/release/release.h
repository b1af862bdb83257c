#pragma once
/// The signed release manifest: its file format, strict decoding, validation and signature
/// check, and the checks for version texts, GitHub account names and e-mail addresses.
///
/// The operator serves one file, "manifest.json": an `envelope` whose payload is the
/// manifest document (JSON) and whose signature is an Ed25519 signature over exactly the
/// payload's bytes. Nothing of the template server is trusted unless a manifest that passed
/// `Verify` vouches for it.
///
/// This library stands on its own: it uses only the standard library, Boost.JSON,
/// Boost.Regex and libsodium. Its errors are plain English texts (`std::string`), which
/// callers wrap in their own error type. Every function is free of state and may be called
/// from any thread at the same time.

#include <array>
#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace baulotse::release {

/// A result or an English error text.
template <class T>
using Result = std::expected<T, std::string>;

/// Success or an English error text.
using Status = std::expected<void, std::string>;

/// Largest "manifest.json" that `Verify` accepts, in bytes.
inline constexpr std::size_t maxManifestSize = 65536;
/// Largest template archive a manifest may announce (30 MiB).
inline constexpr std::int64_t maxTemplateSize = 31457280;
/// Largest program release a manifest may announce (120 MiB).
inline constexpr std::int64_t maxAppSize = 125829120;

/// An Ed25519 public key.
using PublicKey = std::array<std::uint8_t, 32>;

/// An RFC 3339 date and time as written, together with the instant it names.
///
/// The text is kept exactly as it was read, so a manifest can be written back unchanged;
/// the instant (UTC, whole seconds plus nanoseconds) and the offset east of UTC are parsed
/// from it. A default-constructed value is the zero instant 0001-01-01T00:00:00Z with
/// an empty text.
class Timestamp {
public:
    Timestamp() = default;

    /// Parses "YYYY-MM-DDTHH:MM:SS[.fraction](Z|+HH:MM|-HH:MM)" with an upper-case "T"
    /// and "Z". Dates must exist (leap years counted), seconds run 0-59; the fraction has
    /// one or more digits, and those after the ninth are kept in the text but dropped from
    /// the instant (truncated). Returns nothing for any other text.
    static std::optional<Timestamp> Parse(std::string_view text);

    /// The given instant in UTC, written with "Z" (used when publishing).
    static Timestamp FromUTC(std::chrono::sys_seconds instant, std::uint32_t nanoseconds = 0);

    /// The text as it was parsed; for `FromUTC` values the formatted text; empty for the
    /// zero value.
    [[nodiscard]] const std::string& Text() const { return text_; }

    /// The canonical RFC 3339 form: the date and time in the offset it was written with,
    /// "Z" for a zero offset, fractional seconds only when they are not zero (without
    /// trailing zeros).
    [[nodiscard]] std::string Format() const;

    /// True for the instant 0001-01-01T00:00:00Z, whatever offset it was written in.
    [[nodiscard]] bool IsZero() const;

    /// The instant in UTC, whole seconds.
    [[nodiscard]] std::chrono::sys_seconds Seconds() const { return seconds_; }
    /// The fractional part of the instant, 0 to 999,999,999.
    [[nodiscard]] std::uint32_t Nanoseconds() const { return nanos_; }
    /// The offset the time was written with, in minutes east of UTC.
    [[nodiscard]] int OffsetMinutes() const { return offsetMinutes_; }

    /// Same instant (the offset and the text are not compared).
    friend bool operator==(const Timestamp& a, const Timestamp& b) {
        return a.seconds_ == b.seconds_ && a.nanos_ == b.nanos_;
    }

private:
    static constexpr std::chrono::sys_seconds zeroInstant{
        std::chrono::sys_days{std::chrono::year{1} / std::chrono::January / 1}};

    std::string text_;
    std::chrono::sys_seconds seconds_ = zeroInstant;
    std::uint32_t nanos_ = 0;
    int offsetMinutes_ = 0;
};

/// The content of the served "manifest.json".
struct envelope {
    std::string Payload;   ///< the manifest document, standard base64
    std::string Signature; ///< Ed25519 signature of the decoded payload, standard base64
};

/// One downloadable file named by the manifest.
struct Artifact {
    std::string Version; ///< three-part version ("1.4.0")
    std::string File;    ///< bare file name in the folder of "manifest.json"
    std::string SHA256;  ///< 64 lower-case hexadecimal digits
    std::int64_t Size = 0;

    /// The artefact rules, in this order: version ("<name>: invalid version"), file name
    /// with `extension` compared without regard to letter case ("<name>: invalid file
    /// name"), checksum ("<name>: invalid checksum"), size 1 to `maxSize` ("<name>:
    /// invalid size").
    [[nodiscard]] Status validate(std::string_view name, std::string_view extension,
                                  std::int64_t maxSize) const;
};

/// The manifest document: the operator's current template and program release.
struct Manifest {
    std::int64_t Schema = 0;
    Timestamp Published;
    std::string Domain;
    std::string OperatorGitHub; ///< may be empty
    std::string OperatorEmail;  ///< may be empty
    Artifact Template;          ///< the project template archive (".zip")
    Artifact App;               ///< the current program release (".exe")

    /// The document rules, in this order: schema 1 ("unsupported manifest schema"),
    /// publication time present ("missing publication time"), domain ("invalid domain"),
    /// operator GitHub account ("invalid operator GitHub account"), operator e-mail
    /// ("invalid operator email"), then `Template` and `App` through `Artifact::validate`.
    [[nodiscard]] Status Validate() const;
};

/// Reads exactly one JSON value into `target`. Keys the record does not declare (at any
/// level), wrong JSON types, integers with a fraction or exponent or outside the field's
/// range and malformed times are errors; absent keys and null leave fields empty. After the
/// value only white space may follow, else "unexpected trailing data". A key that occurs
/// twice counts with its last occurrence. On error `target` may be partly filled.
Status strictDecode(std::string_view bytes, envelope& target);
/// See the `envelope` overload; reads a manifest document.
Status strictDecode(std::string_view bytes, Manifest& target);

/// Decodes, verifies and validates a served "manifest.json" against the operator's key,
/// in this order: key size ("invalid public key"), data size ("manifest too large"),
/// envelope ("invalid manifest envelope: " + reader message), payload base64 ("invalid
/// manifest payload"), signature ("invalid manifest signature"), document ("invalid
/// manifest content: " + reader message), then `Manifest::Validate`.
Result<Manifest> Verify(std::string_view data, std::span<const std::uint8_t> publicKey);

/// The built-in text form of the public key: white space at both ends is ignored, the
/// rest must be strict standard base64 of exactly 32 bytes; else "invalid public key".
Result<PublicKey> ParsePublicKey(std::string_view text);

/// -1, 0 or +1 as `a` is lower than, equal to or higher than `b`; "invalid version" when
/// either fails `ValidVersion`.
Result<int> CompareVersions(std::string_view a, std::string_view b);

/// Three decimal numbers 0-9999 without leading zeros, separated by points.
bool ValidVersion(std::string_view text);
/// A GitHub account name: letters and digits, single hyphens between them, 1 + 38 units.
bool ValidGitHubUser(std::string_view text);
/// An e-mail address of at most 254 bytes with a dotted domain.
bool ValidEmail(std::string_view text);

// ---- writing (the operator's tool) ----------------------------------------------------

/// The manifest document as compact JSON, keys in their fixed order; "operator_github" and
/// "operator_email" are left out when empty. "published" is written as its kept text (its
/// canonical form when there is none).
std::string Marshal(const Manifest& manifest);
/// The envelope as compact JSON: {"payload":…,"signature":…}.
std::string Marshal(const envelope& env);

/// Signs the manifest document bytes with a 64-byte Ed25519 secret key (libsodium form:
/// seed followed by public key) and returns the envelope; "invalid secret key" when the
/// key has the wrong size.
Result<envelope> Sign(std::string_view document, std::span<const std::uint8_t> secretKey);

// ---- encodings ------------------------------------------------------------------------

/// Standard base64 with "=" padding.
std::string EncodeBase64(std::span<const std::uint8_t> bytes);
/// See the span overload.
std::string EncodeBase64(std::string_view bytes);
/// Strict standard base64: padding required and correct, unused bits zero, carriage returns
/// and line feeds skipped, any other character outside the alphabet refused.
std::optional<std::string> DecodeBase64(std::string_view text);

} // namespace baulotse::release
