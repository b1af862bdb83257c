#pragma once
// The operator's tool: shared declarations of its subcommands and file helpers.

#include "internal/release/release.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace baulotse::optool {

namespace fs = std::filesystem;
using release::Result;
using release::Status;

/// Exit codes: success, a refusal or failure, a wrong command line.
enum Exit : int { ok = 0, failed = 1, usage = 2 };

/// The arguments after the subcommand's name.
using Args = std::span<const std::string>;

int keygen(Args args);
int pack(Args args);
int check(Args args);
int sign(Args args);
int verify(Args args);
int serve(Args args);

/// Prints "baulotse-operator: <text>" on standard error.
void complain(std::string_view text);

/// The whole content of a file; "read <file>: <reason>" on failure.
Result<std::string> readFile(const fs::path& file);

/// Writes `bytes` to a new file that must not exist yet, with permissions `mode`.
Status writeExclusive(const fs::path& file, std::string_view bytes, mode_t mode);

/// Replaces `file` with `bytes` through a temporary file in the same folder and a rename, so
/// that a reader (the template server) never sees a half-written file.
Status writeReplacing(const fs::path& file, std::string_view bytes, mode_t mode);

/// The secret key file written by `keygen`: base64 of the 64-byte Ed25519 secret key.
struct SecretKey {
    std::array<std::uint8_t, 64> bytes{};
    SecretKey() = default;
    SecretKey(const SecretKey&) = delete;
    SecretKey& operator=(const SecretKey&) = delete;
    ~SecretKey();
    /// The public half, taken from the secret key.
    [[nodiscard]] release::PublicKey publicKey() const;
};

/// Reads a secret key file; warns when other users may read it.
Status readSecretKey(const fs::path& file, SecretKey& key);

/// The checks the program applies to a template archive before it creates a project from it,
/// in the program's own words: the archive library's `check`, then the package-name rule of
/// project creation and the marker file the program writes itself.
Status checkTemplateArchive(std::string_view bytes);

} // namespace baulotse::optool
