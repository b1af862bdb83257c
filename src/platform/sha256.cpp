// The parts of the SHA-256 hasher that do not depend on the system library.
#include "platform/sha256.h"

namespace baulotse {

Result<std::string> sha256Hex(std::string_view data) {
    Sha256 hasher;
    hasher.update(data);
    return hasher.finishHex();
}

namespace sha256_detail {

std::string hex(const unsigned char (&digest)[32]) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(2 * sizeof digest);
    for (unsigned char b : digest) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

} // namespace sha256_detail

} // namespace baulotse
