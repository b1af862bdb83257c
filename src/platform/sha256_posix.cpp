// SHA-256 on libcrypto (OpenSSL), which picks the processor's SHA instructions at run time.
#include "platform/sha256.h"

#include <openssl/evp.h>
#include <optional>

namespace baulotse {

namespace {

/// The implementation, fetched once: a fetch per hasher would look it up every time.
const EVP_MD* sha256Method() {
    static EVP_MD* const method = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    return method;
}

} // namespace

struct Sha256::State {
    EVP_MD_CTX* ctx = nullptr;
    std::optional<std::string> failure; // the first failure; also set once the digest was taken

    ~State() { EVP_MD_CTX_free(ctx); }
};

Sha256::Sha256() : state_(std::make_unique<State>()) {
    state_->ctx = EVP_MD_CTX_new();
    if (state_->ctx == nullptr || sha256Method() == nullptr ||
        EVP_DigestInit_ex(state_->ctx, sha256Method(), nullptr) != 1) {
        state_->failure = "SHA-256: EVP_DigestInit_ex failed";
    }
}

Sha256::~Sha256() = default;

void Sha256::update(std::string_view bytes) {
    if (!state_->failure && !bytes.empty() &&
        EVP_DigestUpdate(state_->ctx, bytes.data(), bytes.size()) != 1) {
        state_->failure = "SHA-256: EVP_DigestUpdate failed";
    }
}

Result<std::string> Sha256::finishHex() {
    if (state_->failure) {
        return fail(Error::technical(*state_->failure));
    }
    unsigned char digest[32];
    unsigned int length = 0;
    const bool ok =
        EVP_DigestFinal_ex(state_->ctx, digest, &length) == 1 && length == sizeof digest;
    state_->failure =
        ok ? "SHA-256: the digest was taken already" : "SHA-256: EVP_DigestFinal_ex failed";
    if (!ok) {
        return fail(Error::technical(*state_->failure));
    }
    return sha256_detail::hex(digest);
}

} // namespace baulotse
