// One-shot hashing: which kinds are served and by which class, CRC-32's check value, and what a
// failed CryptoAPI SHA-256 leaves in the output.
#include <algorithm>
#include <array>

#include <gtest/gtest.h>

#include "Common/CertLib/Hash/ComputeHash.h"
#include "Common/CertLib/Hash/MsCryptoApiHash.h"
#include "tests/common/certlib/HashTestSupport.h"

using certlib_test::Bytes;
using certlib_test::Hex;

namespace {

constexpr BYTE kUntouched = 0xCC;

std::array<BYTE, 40> UntouchedOutput() {
    std::array<BYTE, 40> out;
    out.fill(kUntouched);
    return out;
}

bool IsUntouched(const BYTE* bytes, size_t count) {
    return std::all_of(bytes, bytes + count, [](BYTE b) { return b == kUntouched; });
}

TEST(ComputeHash, HashesEveryServedKindLikeOpenSsl) {
    struct Case {
        HASH_TYPE type;
        const char* openSslName;
        DWORD size;
    };
    const Case cases[] = {
        {HASH_TYPE_SHA1, "SHA1", 20}, {HASH_TYPE_MD5, "MD5", 16}, {HASH_TYPE_SHA256, "SHA256", 32}};
    for (size_t size : {0u, 1u, 64u, 1000u, 65537u}) {
        const std::vector<BYTE> data = certlib_test::RandomBytes(size, 99);
        for (const Case& c : cases) {
            auto out = UntouchedOutput();
            ASSERT_TRUE(ComputeHash(data.data(), static_cast<DWORD>(data.size()), c.type,
                                    out.data(), c.size))
                << c.openSslName;
            EXPECT_EQ(Hex(out.data(), c.size), certlib_test::OpenSslDigest(c.openSslName, data))
                << c.openSslName << " of " << size << " bytes";
            EXPECT_TRUE(IsUntouched(out.data() + c.size, out.size() - c.size)) << c.openSslName;
        }
    }
}

TEST(ComputeHash, Crc32WritesTheCheckValueMostSignificantByteFirst) {
    const struct {
        std::string text;
        const char* crc;
    } cases[] = {
        {"123456789", "cbf43926"},
        {"", "00000000"},
        {"The quick brown fox jumps over the lazy dog", "414fa339"},
    };
    for (const auto& c : cases) {
        const std::vector<BYTE> data = Bytes(c.text);
        auto out = UntouchedOutput();
        ASSERT_TRUE(ComputeHash(data.data(), static_cast<DWORD>(data.size()), HASH_TYPE_CRC32,
                                out.data(), 4));
        EXPECT_EQ(Hex(out.data(), 4), c.crc) << c.text;
        EXPECT_TRUE(IsUntouched(out.data() + 4, out.size() - 4));
    }
}

TEST(ComputeHash, RefusesKindsItDoesNotServeAndLeavesTheOutputAlone) {
    // MSI, .NET and Java share SHA-256's size but have hashing rules of their own.
    const HASH_TYPE refused[] = {HASH_TYPE_MSI,
                                 HASH_TYPE_DOTNET,
                                 HASH_TYPE_JAVA,
                                 HASH_TYPE_NAME,
                                 HASH_TYPE_OMAC_DEPRECATED,
                                 HASH_TYPE_INVALID,
                                 static_cast<HASH_TYPE>(0),
                                 static_cast<HASH_TYPE>(10)};
    const std::vector<BYTE> data = Bytes("abc");
    for (HASH_TYPE type : refused) {
        auto out = UntouchedOutput();
        EXPECT_FALSE(ComputeHash(data.data(), 3, type, out.data(), 32)) << type;
        EXPECT_TRUE(IsUntouched(out.data(), out.size())) << type;
        EXPECT_EQ(zk_hash_internal::CreateHashAlgorithm(type), nullptr) << type;
    }
}

TEST(ComputeHash, ChoosesCryptoApiWhereItsProvidersExist) {
    const struct {
        HASH_TYPE type;
        uint32_t algorithmId;
    } cases[] = {{HASH_TYPE_SHA1, zk_hash_internal::kMsSha1HashId},
                 {HASH_TYPE_MD5, zk_hash_internal::kMsMd5HashId},
                 {HASH_TYPE_SHA256, zk_hash_internal::kMsSha256HashId},
                 {HASH_TYPE_CRC32, zk_hash_internal::kCrc32HashId}};
    for (const auto& c : cases) {
        auto hash = zk_hash_internal::CreateHashAlgorithm(c.type);
        ASSERT_NE(hash, nullptr) << c.type;
        EXPECT_EQ(hash->GetAlgorithmId(), c.algorithmId) << c.type;
    }
}

// CryptoAPI's SHA-256 marks an output it could not fill with BA AD F0 0D over the room given
// (at most 32 bytes); MD5 and SHA-1 leave theirs untouched.
TEST(MsCryptoApiHash, FailedFinishMarksOnlyTheSha256Output) {
    const struct {
        const char* name;
        std::function<std::unique_ptr<zeltak::hashing::HashAlgorithm>()> make;
        DWORD room;
        const char* expected; // hex of the first 40 output bytes
    } cases[] = {
        {"sha256, room 16", [] { return std::make_unique<zk_hash_internal::MsSha256Hash>(); }, 16,
         "baadf00dbaadf00dbaadf00dbaadf00dcccccccccccccccccccccccccccccccccccccccccccccccc"},
        {"sha256, room 31", [] { return std::make_unique<zk_hash_internal::MsSha256Hash>(); }, 31,
         "baadf00dbaadf00dbaadf00dbaadf00dbaadf00dbaadf00dbaadf00dbaadf0cccccccccccccccccc"},
        {"sha256, room 1", [] { return std::make_unique<zk_hash_internal::MsSha256Hash>(); }, 1,
         "bacccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccc"},
        {"sha256, room 0", [] { return std::make_unique<zk_hash_internal::MsSha256Hash>(); }, 0,
         "cccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccc"},
        {"sha1, room 19", [] { return std::make_unique<zk_hash_internal::MsSha1Hash>(); }, 19,
         "cccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccc"},
        {"md5, room 8", [] { return std::make_unique<zk_hash_internal::MsMd5Hash>(); }, 8,
         "cccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccc"},
    };
    for (const auto& c : cases) {
        auto hash = c.make();
        auto out = UntouchedOutput();
        DWORD length = c.room;
        ASSERT_TRUE(hash->Update(reinterpret_cast<const BYTE*>("abc"), 3)) << c.name;
        SetLastError(0xdeadbeef);
        EXPECT_FALSE(hash->Finalize(out.data(), &length)) << c.name;
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MORE_DATA)) << c.name;
        EXPECT_EQ(Hex(out.data(), out.size()), c.expected) << c.name;
    }
}

TEST(MsCryptoApiHash, FinishWithoutALengthFailsAndWritesNothing) {
    zk_hash_internal::MsSha256Hash hash;
    auto out = UntouchedOutput();
    EXPECT_FALSE(hash.Finalize(out.data(), nullptr));
    EXPECT_TRUE(IsUntouched(out.data(), out.size()));
}

TEST(ComputeHash, ReportsAFailedSha256AndLeavesTheMarkerBytes) {
    auto out = UntouchedOutput();
    EXPECT_FALSE(
        ComputeHash(reinterpret_cast<const BYTE*>("abc"), 3, HASH_TYPE_SHA256, out.data(), 20));
    EXPECT_EQ(Hex(out.data(), out.size()),
              "baadf00dbaadf00dbaadf00dbaadf00dbaadf00dcccccccccccccccccccccccccccccccccccccccc");
}

TEST(ComputeHash, ReportsDataThatIsNotThere) {
    const HASH_TYPE types[] = {HASH_TYPE_SHA1, HASH_TYPE_MD5, HASH_TYPE_SHA256, HASH_TYPE_CRC32};
    for (HASH_TYPE type : types) {
        auto out = UntouchedOutput();
        EXPECT_FALSE(ComputeHash(nullptr, 10, type, out.data(), 32)) << type;
    }
}

} // namespace
