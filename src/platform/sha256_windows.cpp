// SHA-256 on the system's CNG (bcrypt), which uses the processor's SHA instructions.
#include "platform/sha256.h"
#include "platform/win32.h"

#include <algorithm>
#include <bcrypt.h>
#include <cstdio>
#include <optional>

namespace baulotse {

namespace {

bool succeeded(NTSTATUS status) {
    return status >= 0;
}

std::string statusText(const char* operation, NTSTATUS status) {
    char code[16];
    std::snprintf(code, sizeof code, "0x%08lx", static_cast<unsigned long>(status));
    return std::string("SHA-256: ") + operation + ": NTSTATUS " + code;
}

/// The algorithm provider, opened once: opening one is costly, and a provider may be used
/// by several threads at the same time.
struct Provider {
    BCRYPT_ALG_HANDLE handle = nullptr;
    NTSTATUS status = 0;
};
const Provider& provider() {
    static const Provider opened = [] {
        Provider p;
        p.status = BCryptOpenAlgorithmProvider(&p.handle, BCRYPT_SHA256_ALGORITHM, nullptr, 0);
        return p;
    }();
    return opened;
}

} // namespace

struct Sha256::State {
    BCRYPT_HASH_HANDLE hash = nullptr;
    std::optional<std::string> failure; // the first failure; also set once the digest was taken

    ~State() {
        if (hash != nullptr) {
            BCryptDestroyHash(hash);
        }
    }
};

Sha256::Sha256() : state_(std::make_unique<State>()) {
    const Provider& p = provider();
    if (!succeeded(p.status)) {
        state_->failure = statusText("BCryptOpenAlgorithmProvider", p.status);
        return;
    }
    // No buffer of our own for the hash object: the system allocates it.
    if (NTSTATUS s = BCryptCreateHash(p.handle, &state_->hash, nullptr, 0, nullptr, 0, 0);
        !succeeded(s)) {
        state_->hash = nullptr;
        state_->failure = statusText("BCryptCreateHash", s);
    }
}

Sha256::~Sha256() = default;

void Sha256::update(std::string_view bytes) {
    // BCryptHashData takes a 32-bit length.
    constexpr std::size_t piece = 1u << 30;
    while (!state_->failure && !bytes.empty()) {
        const std::size_t n = std::min(bytes.size(), piece);
        auto* data = reinterpret_cast<PUCHAR>(const_cast<char*>(bytes.data()));
        if (NTSTATUS s = BCryptHashData(state_->hash, data, static_cast<ULONG>(n), 0);
            !succeeded(s)) {
            state_->failure = statusText("BCryptHashData", s);
        }
        bytes.remove_prefix(n);
    }
}

Result<std::string> Sha256::finishHex() {
    if (state_->failure) {
        return fail(Error::technical(*state_->failure));
    }
    unsigned char digest[32];
    NTSTATUS s = BCryptFinishHash(state_->hash, digest, sizeof digest, 0);
    state_->failure =
        succeeded(s) ? "SHA-256: the digest was taken already" : statusText("BCryptFinishHash", s);
    if (!succeeded(s)) {
        return fail(Error::technical(*state_->failure));
    }
    return sha256_detail::hex(digest);
}

} // namespace baulotse
