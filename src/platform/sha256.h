#pragma once
/// SHA-256 through the system's cryptographic library: libcrypto on Linux, CNG (bcrypt) on
/// Windows. Both use the processor's SHA instructions where it has them, which makes the
/// digest of a whole template archive cost little next to its download.
///
/// One hasher takes the bytes piece by piece as they arrive; `sha256Hex` is the short form
/// for bytes at hand. Errors (the system library refusing a hash object) are values; they
/// come out of `finishHex`.

#include "base/error.h"

#include <memory>
#include <string>
#include <string_view>

namespace baulotse {

/// An incremental SHA-256 hasher. Not copyable; one hasher per stream of bytes, used by one
/// thread at a time.
class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    /// Adds `bytes` to the data hashed so far.
    void update(std::string_view bytes);

    /// The digest of all bytes given to `update`, as 64 lower-case hexadecimal digits. Ends
    /// the hasher: later calls of `update` or `finishHex` fail.
    Result<std::string> finishHex();

private:
    struct State;
    std::unique_ptr<State> state_;
};

/// The SHA-256 digest of `data` as 64 lower-case hexadecimal digits.
Result<std::string> sha256Hex(std::string_view data);

namespace sha256_detail {
/// The 32 digest bytes as 64 lower-case hexadecimal digits.
std::string hex(const unsigned char (&digest)[32]);
} // namespace sha256_detail

} // namespace baulotse
