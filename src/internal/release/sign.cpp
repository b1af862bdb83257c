// Signing a manifest document into an envelope (the operator's side). Kept in a file of its
// own so that the program, which only verifies, does not link it.

#include "internal/release/release.h"
#include "internal/release/sodium.h"

#include <sodium.h>

namespace baulotse::release {

Result<envelope> Sign(std::string_view document, std::span<const std::uint8_t> secretKey) {
    if (secretKey.size() != crypto_sign_SECRETKEYBYTES)
        return std::unexpected(std::string("invalid secret key"));
    if (!detail::sodiumReady())
        return std::unexpected(std::string("libsodium could not be initialised"));
    std::array<std::uint8_t, crypto_sign_BYTES> signature{};
    crypto_sign_detached(signature.data(), nullptr,
                         reinterpret_cast<const unsigned char*>(document.data()), document.size(),
                         secretKey.data());
    return envelope{.Payload = EncodeBase64(document), .Signature = EncodeBase64(signature)};
}

} // namespace baulotse::release
