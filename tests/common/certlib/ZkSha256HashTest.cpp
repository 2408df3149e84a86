// The library's own SHA-256 against the FIPS 180-4 examples, the padding boundaries, OpenSSL and
// the CryptoAPI path.
#include <gtest/gtest.h>

#include "Common/CertLib/Hash/MsCryptoApiHash.h"
#include "Common/CertLib/Hash/ZkSha256Hash.h"
#include "tests/common/certlib/HashTestSupport.h"

using certlib_test::Bytes;
using certlib_test::HashInPieces;
using certlib_test::OpenSslDigest;
using certlib_test::RandomBytes;
using zk_hash_internal::MsSha256Hash;
using zk_hash_internal::ZkSha256Hash;

namespace {

struct KnownDigest {
    const char* name;
    std::string message;
    const char* digest;
};

TEST(ZkSha256Hash, MatchesTheFipsExamples) {
    const KnownDigest cases[] = {
        {"empty", "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"two blocks (448 bits)", "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {"896 bits",
         "abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrl"
         "m"
         "nopqrsmnopqrstnopqrstu",
         "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
        {"a million a", std::string(1000000, 'a'),
         "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const KnownDigest& known : cases) {
        ZkSha256Hash hash;
        EXPECT_EQ(HashInPieces(hash, Bytes(known.message), {}, 32), known.digest) << known.name;
    }
}

// 55 bytes leave just room for the 0x80 and the length in one block; 56 push the length into a
// second block; 64 fill a block exactly, so the padding is a block of its own.
TEST(ZkSha256Hash, PadsCorrectlyAroundTheBlockBoundary) {
    for (size_t size : {55u, 56u, 57u, 63u, 64u, 65u, 119u, 120u, 128u}) {
        const std::vector<BYTE> data = RandomBytes(size, static_cast<uint32_t>(size));
        ZkSha256Hash hash;
        EXPECT_EQ(HashInPieces(hash, data, {}, 32), OpenSslDigest("SHA256", data))
            << size << " bytes";
    }
}

TEST(ZkSha256Hash, GivesTheSameDigestHoweverTheDataIsSplit) {
    const std::vector<BYTE> data = RandomBytes(1000, 7);
    const std::string expected = OpenSslDigest("SHA256", data);
    const std::vector<std::vector<size_t>> splits = {
        {1, 1, 1}, {63, 1, 64}, {64, 64}, {0, 0, 500}, {55, 9, 200}, {999}, {3, 61, 1, 127}};
    for (const std::vector<size_t>& split : splits) {
        ZkSha256Hash hash;
        EXPECT_EQ(HashInPieces(hash, data, split, 32), expected) << "first piece " << split[0];
    }
}

TEST(ZkSha256Hash, EqualsTheCryptoApiPathOnRandomInputs) {
    std::mt19937 sizes(2024);
    for (int round = 0; round < 200; ++round) {
        // Every size up to three blocks, then sizes up to 100 KB.
        const size_t size = round < 192 ? static_cast<size_t>(round) : sizes() % 100000;
        const std::vector<BYTE> data = RandomBytes(size, static_cast<uint32_t>(round));
        const std::vector<size_t> split = {size / 3, size / 5};
        ZkSha256Hash own;
        MsSha256Hash system;
        EXPECT_EQ(HashInPieces(own, data, split, 32), HashInPieces(system, data, {}, 32))
            << size << " bytes";
    }
}

TEST(ZkSha256Hash, UpdateOfNothingChangesNothing) {
    const std::vector<BYTE> data = Bytes("abc");
    ZkSha256Hash hash;
    ASSERT_TRUE(hash.Update(nullptr, 0));
    ASSERT_TRUE(hash.Update(data.data(), 0));
    EXPECT_EQ(HashInPieces(hash, data, {}, 32),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

// A short output would be overrun by the 32-byte digest: it is refused untouched, with the size
// needed, and the computation stays open.
TEST(ZkSha256Hash, RefusesAnOutputWithoutRoomForTheDigest) {
    const std::vector<BYTE> data = Bytes("abc");
    ZkSha256Hash hash;
    ASSERT_TRUE(hash.Update(data.data(), 3));
    BYTE out[32];
    std::fill(std::begin(out), std::end(out), 0x5A);
    for (DWORD room : {0u, 1u, 16u, 31u}) {
        DWORD length = room;
        EXPECT_FALSE(hash.Finalize(out, &length)) << room;
        EXPECT_EQ(length, 32u) << room;
    }
    EXPECT_EQ(certlib_test::Hex(out, 32), "5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a"
                                          "5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a");
    DWORD length = 32;
    ASSERT_TRUE(hash.Finalize(out, &length));
    EXPECT_EQ(certlib_test::Hex(out, 32),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

} // namespace
