/*
 * Checks the SHA-256 hasher against published digests, one of them for a million-byte message. It
 * also checks that pieces fed through `Sha256::update` and then `finishHex` give the digest of the
 * whole. Last, it checks that a hasher gives its digest only once.
 */
#include "platform/sha256.h"

#include <gtest/gtest.h>
#include <string>
#include <string_view>

namespace baulotse {
namespace {

// The published test vectors of SHA-256, and a message long enough to span many blocks.
TEST(Sha256, KnownVectors) {
    struct Case {
        std::string data;
        std::string_view digest;
    };
    const Case cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(1000000, 'a'),
         "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const auto& [data, digest] : cases) {
        auto hex = sha256Hex(data);
        ASSERT_TRUE(hex) << hex.error().message();
        EXPECT_EQ(*hex, digest) << data.size() << " bytes";
    }
}

// Pieces of every size, block boundaries included, give the digest of the whole.
TEST(Sha256, PiecesGiveTheDigestOfTheWhole) {
    std::string data;
    for (int i = 0; i < 5000; ++i) {
        data += static_cast<char>(i * 7919 % 251);
    }
    const auto whole = sha256Hex(data);
    ASSERT_TRUE(whole);
    // SHA-256 works on 64-byte blocks, so pieces of 63, 64 and 65 bytes end just before, on and
    // just after a block boundary.
    for (std::size_t piece : {1u, 63u, 64u, 65u, 1000u}) {
        Sha256 hasher;
        for (std::size_t at = 0; at < data.size(); at += piece) {
            // substr clips at the end, so the last piece may be shorter: 5000 bytes in pieces of
            // 63 are 79 full pieces and one of 23.
            hasher.update(std::string_view(data).substr(at, piece));
        }
        auto hex = hasher.finishHex();
        ASSERT_TRUE(hex) << hex.error().message();
        EXPECT_EQ(*hex, *whole) << "pieces of " << piece;
    }
}

TEST(Sha256, DigestIsTakenOnce) {
    Sha256 hasher;
    hasher.update("abc");
    ASSERT_TRUE(hasher.finishHex());
    hasher.update("abc");
    // After finishHex the hasher refuses a second digest, even once more data has come in.
    EXPECT_FALSE(hasher.finishHex());
}

} // namespace
} // namespace baulotse
