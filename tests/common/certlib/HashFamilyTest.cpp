// The contract every member of the hash family keeps: identity, readiness, Release/Initialize,
// Reset, finishing twice and the digest record.
#include <functional>

#include <gtest/gtest.h>

#include "Common/CertLib/Hash/Crc32Hash.h"
#include "Common/CertLib/Hash/MsCryptoApiHash.h"
#include "Common/CertLib/Hash/ZkSha256Hash.h"
#include "tests/common/certlib/HashTestSupport.h"

using certlib_test::Bytes;
using certlib_test::HashInPieces;
using zeltak::hashing::HashAlgorithm;

namespace {

enum class AfterFinish {
    SameDigest, // finishing again repeats the digest; more data is refused
    Refused,    // the computation is over: no data, no second finish
    Continues,  // the running value is kept: the same digest again, and more data is taken
};

struct Member {
    const char* name;
    std::function<std::unique_ptr<HashAlgorithm>()> make;
    uint32_t algorithmId;
    HASH_TYPE type;
    DWORD digestSize;
    const char* abcDigest;
    AfterFinish afterFinish;
};

const std::vector<Member>& Members() {
    static const std::vector<Member> members = {
        {"MsMd5Hash", [] { return std::make_unique<zk_hash_internal::MsMd5Hash>(); }, 0,
         HASH_TYPE_MD5, 16, "900150983cd24fb0d6963f7d28e17f72", AfterFinish::SameDigest},
        {"MsSha1Hash", [] { return std::make_unique<zk_hash_internal::MsSha1Hash>(); }, 1,
         HASH_TYPE_SHA1, 20, "a9993e364706816aba3e25717850c26c9cd0d89d", AfterFinish::SameDigest},
        {"MsSha256Hash", [] { return std::make_unique<zk_hash_internal::MsSha256Hash>(); }, 2,
         HASH_TYPE_SHA256, 32, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad",
         AfterFinish::SameDigest},
        {"ZkSha256Hash", [] { return std::make_unique<zk_hash_internal::ZkSha256Hash>(); }, 4,
         HASH_TYPE_SHA256, 32, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad",
         AfterFinish::Refused},
        {"Crc32Hash", [] { return std::make_unique<zk_hash_internal::Crc32Hash>(); }, 5,
         HASH_TYPE_CRC32, 4, "352441c2", AfterFinish::Continues},
    };
    return members;
}

const std::vector<BYTE> kAbc = Bytes("abc");

std::string Finish(HashAlgorithm& hash, DWORD digestSize) {
    return HashInPieces(hash, {}, {}, digestSize);
}

TEST(HashFamily, EachMemberNamesItsImplementationAndKind) {
    for (const Member& member : Members()) {
        std::unique_ptr<HashAlgorithm> hash = member.make();
        EXPECT_EQ(hash->GetAlgorithmId(), member.algorithmId) << member.name;
        EXPECT_EQ(hash->GetHashType(), member.type) << member.name;
        EXPECT_EQ(HashDigestSize(hash->GetHashType()), member.digestSize) << member.name;
    }
}

TEST(HashFamily, IsReadyAfterConstructionAndHashesCorrectly) {
    for (const Member& member : Members()) {
        std::unique_ptr<HashAlgorithm> hash = member.make();
        EXPECT_EQ(HashInPieces(*hash, kAbc, {1, 1}, member.digestSize), member.abcDigest)
            << member.name;
    }
}

TEST(HashFamily, ReleaseStopsTheHashUntilInitialize) {
    for (const Member& member : Members()) {
        std::unique_ptr<HashAlgorithm> hash = member.make();
        ASSERT_TRUE(hash->Update(kAbc.data(), 1)) << member.name;
        EXPECT_TRUE(hash->Release()) << member.name;
        EXPECT_FALSE(hash->Update(kAbc.data(), 3)) << member.name;
        BYTE out[32] = {};
        DWORD length = sizeof(out);
        EXPECT_FALSE(hash->Finalize(out, &length)) << member.name;

        ASSERT_TRUE(hash->Initialize()) << member.name;
        EXPECT_EQ(HashInPieces(*hash, kAbc, {}, member.digestSize), member.abcDigest)
            << member.name;
    }
}

TEST(HashFamily, UpdateOfNothingSucceedsAndChangesNothing) {
    for (const Member& member : Members()) {
        std::unique_ptr<HashAlgorithm> hash = member.make();
        EXPECT_TRUE(hash->Update(nullptr, 0)) << member.name;
        EXPECT_TRUE(hash->Update(kAbc.data(), 0)) << member.name;
        ASSERT_TRUE(hash->Update(kAbc.data(), 3)) << member.name;
        EXPECT_TRUE(hash->Update(kAbc.data() + 3, 0)) << member.name;
        EXPECT_EQ(Finish(*hash, member.digestSize), member.abcDigest) << member.name;
    }
}

TEST(HashFamily, ResetDropsWhatWasHashedBefore) {
    const std::vector<BYTE> noise = Bytes("noise that must not count");
    for (const Member& member : Members()) {
        std::unique_ptr<HashAlgorithm> hash = member.make();
        ASSERT_TRUE(hash->Update(noise.data(), static_cast<DWORD>(noise.size()))) << member.name;
        ASSERT_TRUE(hash->Reset()) << member.name;
        EXPECT_EQ(HashInPieces(*hash, kAbc, {}, member.digestSize), member.abcDigest)
            << member.name;
        // A finished hash starts again after Reset as well.
        ASSERT_TRUE(hash->Reset()) << member.name;
        EXPECT_EQ(HashInPieces(*hash, kAbc, {}, member.digestSize), member.abcDigest)
            << member.name;
    }
}

TEST(HashFamily, FinishingTwiceNeverGivesAWrongDigest) {
    for (const Member& member : Members()) {
        std::unique_ptr<HashAlgorithm> hash = member.make();
        ASSERT_EQ(HashInPieces(*hash, kAbc, {}, member.digestSize), member.abcDigest)
            << member.name;
        switch (member.afterFinish) {
        case AfterFinish::SameDigest:
            EXPECT_EQ(Finish(*hash, member.digestSize), member.abcDigest) << member.name;
            SetLastError(0xdeadbeef);
            EXPECT_FALSE(hash->Update(kAbc.data(), 3)) << member.name;
            EXPECT_EQ(GetLastError(), static_cast<DWORD>(NTE_BAD_HASH_STATE)) << member.name;
            break;
        case AfterFinish::Refused:
            EXPECT_EQ(Finish(*hash, member.digestSize), "finalize failed") << member.name;
            EXPECT_FALSE(hash->Update(kAbc.data(), 3)) << member.name;
            break;
        case AfterFinish::Continues:
            EXPECT_EQ(Finish(*hash, member.digestSize), member.abcDigest) << member.name;
            // "abc" then "def" is the CRC of "abcdef".
            EXPECT_EQ(HashInPieces(*hash, Bytes("def"), {}, member.digestSize), "4b8e39ef")
                << member.name;
            break;
        }
    }
}

TEST(HashFamily, GetDigestRecordsTheDigestWithItsTexts) {
    for (const Member& member : Members()) {
        std::unique_ptr<HashAlgorithm> hash = member.make();
        ASSERT_TRUE(hash->Update(kAbc.data(), 3)) << member.name;
        const std::shared_ptr<_HashDigest> digest = hash->GetDigest();
        ASSERT_NE(digest, nullptr) << member.name;
        EXPECT_EQ(digest->m_hashType, member.type) << member.name;
        EXPECT_EQ(digest->m_cbDigest, member.digestSize) << member.name;
        EXPECT_EQ(certlib_test::Hex(digest->m_rgbDigest, member.digestSize), member.abcDigest)
            << member.name;
        EXPECT_STREQ(digest->m_szHex, member.abcDigest) << member.name;
        const std::string narrow(member.abcDigest);
        EXPECT_EQ(std::wstring(digest->m_wszHex), std::wstring(narrow.begin(), narrow.end()))
            << member.name;
    }
}

TEST(HashFamily, GetDigestOfAHashThatCannotFinishIsInvalid) {
    zk_hash_internal::ZkSha256Hash finished;
    ASSERT_EQ(Finish(finished, 32),
              "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    zk_hash_internal::MsSha1Hash released;
    released.Release();
    for (HashAlgorithm* hash :
         {static_cast<HashAlgorithm*>(&finished), static_cast<HashAlgorithm*>(&released)}) {
        const std::shared_ptr<_HashDigest> digest = hash->GetDigest();
        EXPECT_FALSE(digest->IsValid());
        EXPECT_EQ(digest->m_cbDigest, 0u);
        EXPECT_STREQ(digest->m_szHex, "");
    }
}

} // namespace
