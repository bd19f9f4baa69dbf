// The safe-mode cipher on its own, against the published AES-256-CBC
// vectors, so that each system's cipher (libcrypto, Windows CNG) is held to
// the same bytes without a second library beside it.
#include "crypto/aes_cbc.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string bytes_of(const std::string& hex) {
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return out;
}

// NIST SP 800-38A, F.2.5 and F.2.6.
const std::string kKey = bytes_of("603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4");
const std::string kIv = bytes_of("000102030405060708090a0b0c0d0e0f");
const std::string kPlain = bytes_of(
    "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
    "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710");
const std::string kSealed = bytes_of(
    "f58c4c04d6e5f1ba779eabfb5f7bfbd69cfc4e967edb808d679f777bc6702c7d"
    "39f23369a9d9bacfa530e26304231461b2eb05e2c39be9fcda6c19078c6a9d1b");

TEST(AesCbc, PublishedVectorsBothWays) {
    EXPECT_EQ(gw::aes256_cbc_encrypt(kKey, kIv, kPlain), kSealed);
    EXPECT_EQ(gw::aes256_cbc_decrypt(kKey, kIv, kSealed), kPlain);
    // One block: the chain starts at the IV.
    EXPECT_EQ(gw::aes256_cbc_encrypt(kKey, kIv, kPlain.substr(0, 16)), kSealed.substr(0, 16));
    // Decrypting from the second block needs the first sealed block as IV.
    EXPECT_EQ(gw::aes256_cbc_decrypt(kKey, kSealed.substr(0, 16), kSealed.substr(16)), kPlain.substr(16));
}

TEST(AesCbc, UnfitSizesAreRefused) {
    struct Case {
        const char* name;
        std::string key, iv, data;
    };
    const Case cases[] = {
        {"short key", kKey.substr(0, 16), kIv, kPlain},
        {"long iv", kKey, kIv + "x", kPlain},
        {"part of a block", kKey, kIv, kPlain.substr(0, 20)},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(gw::aes256_cbc_encrypt(c.key, c.iv, c.data)) << c.name;
        EXPECT_FALSE(gw::aes256_cbc_decrypt(c.key, c.iv, c.data)) << c.name;
    }
    // No data is no blocks.
    EXPECT_EQ(gw::aes256_cbc_encrypt(kKey, kIv, ""), std::optional<std::string>(""));
}

TEST(AesCbc, RandomBytesAreFreshEachTime) {
    auto a = gw::random_bytes(32), b = gw::random_bytes(32);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->size(), 32u);
    EXPECT_NE(*a, *b);
    EXPECT_EQ(gw::random_bytes(0), std::optional<std::string>(""));
}

} // namespace
