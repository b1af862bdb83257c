// The manifest check on arbitrary input. An even first byte hands the rest to `Verify` as
// the served file; an odd one takes the rest as the manifest document, signs it with the
// fuzzer's own key and wraps it in an envelope, so that the document's decoding and rules
// are reached behind a valid signature too.
#include "internal/release/release.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <sodium.h>
#include <string>
#include <string_view>

using namespace baulotse;

namespace {

struct Keys {
    std::array<std::uint8_t, crypto_sign_PUBLICKEYBYTES> publicKey{};
    std::array<std::uint8_t, crypto_sign_SECRETKEYBYTES> secretKey{};
    Keys() {
        if (sodium_init() < 0) {
            __builtin_trap();
        }
        std::array<std::uint8_t, crypto_sign_SEEDBYTES> seed{};
        seed.fill(7);
        crypto_sign_seed_keypair(publicKey.data(), secretKey.data(), seed.data());
    }
};

std::string signedEnvelope(const Keys& keys, std::string_view document) {
    std::array<std::uint8_t, crypto_sign_BYTES> signature{};
    crypto_sign_detached(signature.data(), nullptr,
                         reinterpret_cast<const unsigned char*>(document.data()), document.size(),
                         keys.secretKey.data());
    return R"({"payload":")" + release::EncodeBase64(document) + R"(","signature":")" +
           release::EncodeBase64(signature) + R"("})";
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const Keys keys;
    if (size == 0) {
        return 0;
    }
    const std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
    const bool sign = (data[0] & 1) != 0;
    const std::string served = sign ? signedEnvelope(keys, rest) : std::string(rest);

    release::Result<release::Manifest> verified = release::Verify(served, keys.publicKey);
    if (!verified) {
        if (verified.error().empty()) {
            __builtin_trap();
        }
        return 0;
    }
    // Whatever passed must keep passing its own rules and name versions that compare.
    if (!verified->Validate() || verified->Published.IsZero() ||
        !release::CompareVersions(verified->Template.Version, verified->App.Version)) {
        __builtin_trap();
    }
    return 0;
}
