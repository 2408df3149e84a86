// CryptoAPI's provider and hash contract: what each provider type offers, the size protocol of
// CryptGetHashParam, the state after the value was read, and the errors of bad handles and flags.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <windows.h>
#include <wincrypt.h>

#include "tests/support/OpenSslDigest.h"

namespace {

constexpr DWORD kSentinel = 0xdeadbeef;

DWORD Code(HRESULT hr) {
    return static_cast<DWORD>(hr);
}

using zktest::Hex;
using zktest::OpenSslDigest;

// A verify-only context of one type, released at the end of the test.
class Context {
public:
    explicit Context(DWORD type) {
        ok_ = CryptAcquireContextW(&handle_, nullptr, nullptr, type, CRYPT_VERIFYCONTEXT) != FALSE;
    }
    ~Context() {
        if (ok_)
            CryptReleaseContext(handle_, 0);
    }
    bool ok() const { return ok_; }
    HCRYPTPROV get() const { return handle_; }

private:
    HCRYPTPROV handle_ = 0;
    bool ok_ = false;
};

TEST(CryptAcquireContext, GivesVerifyContextsOfTheInstalledProviders) {
    const struct {
        const char* name;
        const wchar_t* container;
        const wchar_t* provider;
        DWORD type;
        DWORD flags;
        DWORD error; // 0: succeeds
    } cases[] = {
        {"default full RSA", nullptr, nullptr, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT, 0},
        {"default AES", nullptr, nullptr, PROV_RSA_AES, CRYPT_VERIFYCONTEXT, 0},
        {"silent", nullptr, nullptr, PROV_RSA_AES, CRYPT_VERIFYCONTEXT | CRYPT_SILENT, 0},
        {"empty container name", L"", nullptr, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT, 0},
        {"named AES provider", nullptr, MS_ENH_RSA_AES_PROV_W, PROV_RSA_AES, CRYPT_VERIFYCONTEXT,
         0},
        {"provider name in other case", nullptr, L"microsoft base cryptographic provider v1.0",
         PROV_RSA_FULL, CRYPT_VERIFYCONTEXT, 0},
        {"provider of another type", nullptr, MS_ENH_RSA_AES_PROV_W, PROV_RSA_FULL,
         CRYPT_VERIFYCONTEXT, Code(NTE_PROV_TYPE_NO_MATCH)},
        {"unknown provider", nullptr, L"No Such Provider", PROV_RSA_FULL, CRYPT_VERIFYCONTEXT,
         Code(NTE_KEYSET_NOT_DEF)},
        {"type 0", nullptr, nullptr, 0, CRYPT_VERIFYCONTEXT, Code(NTE_BAD_PROV_TYPE)},
        {"type above 999", nullptr, nullptr, 1000, CRYPT_VERIFYCONTEXT, Code(NTE_BAD_PROV_TYPE)},
        {"type without a provider", nullptr, nullptr, 2, CRYPT_VERIFYCONTEXT,
         Code(NTE_PROV_TYPE_NOT_DEF)},
        {"unknown flag", nullptr, nullptr, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT | 0x1000,
         Code(NTE_BAD_FLAGS)},
        {"container with a verify context", L"keys", nullptr, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT,
         Code(NTE_BAD_FLAGS)},
        {"default container that does not exist", nullptr, nullptr, PROV_RSA_FULL, 0,
         Code(NTE_BAD_KEYSET)},
        {"named container that does not exist", L"keys", nullptr, PROV_RSA_AES,
         CRYPT_MACHINE_KEYSET, Code(NTE_BAD_KEYSET)},
    };
    for (const auto& c : cases) {
        HCRYPTPROV provider = 0x1234;
        SetLastError(kSentinel);
        const BOOL ok = CryptAcquireContextW(&provider, c.container, c.provider, c.type, c.flags);
        if (c.error == 0) {
            EXPECT_TRUE(ok) << c.name << ": error " << std::hex << GetLastError();
            EXPECT_NE(provider, 0u) << c.name;
            EXPECT_TRUE(CryptReleaseContext(provider, 0)) << c.name;
        } else {
            EXPECT_FALSE(ok) << c.name;
            EXPECT_EQ(GetLastError(), c.error) << c.name;
            EXPECT_EQ(provider, 0x1234u) << c.name << ": the handle was written";
        }
    }
}

TEST(CryptAcquireContext, RefusesANullHandlePointer) {
    SetLastError(kSentinel);
    EXPECT_FALSE(
        CryptAcquireContextW(nullptr, nullptr, nullptr, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST(CryptReleaseContext, ReleasesEvenWhenItComplainsAboutFlags) {
    HCRYPTPROV provider = 0;
    ASSERT_TRUE(
        CryptAcquireContextW(&provider, nullptr, nullptr, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT));
    SetLastError(kSentinel);
    EXPECT_FALSE(CryptReleaseContext(provider, 1));
    EXPECT_EQ(GetLastError(), Code(NTE_BAD_FLAGS));
    SetLastError(kSentinel);
    EXPECT_FALSE(CryptReleaseContext(provider, 0));
    EXPECT_EQ(GetLastError(), Code(NTE_BAD_UID));
    SetLastError(kSentinel);
    EXPECT_FALSE(CryptReleaseContext(0, 0));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST(CryptCreateHash, OffersWhatEachProviderTypeHas) {
    const struct {
        DWORD type;
        ALG_ID algorithm;
        bool offered;
    } cases[] = {
        {PROV_RSA_FULL, CALG_MD5, true},
        {PROV_RSA_FULL, CALG_SHA1, true},
        {PROV_RSA_FULL, CALG_SHA_256, false},
        {PROV_RSA_AES, CALG_MD5, true},
        {PROV_RSA_AES, CALG_SHA1, true},
        {PROV_RSA_AES, CALG_SHA_256, true},
        {PROV_RSA_AES, 0x6610 /* a cipher */, false},
        {PROV_RSA_AES, 0, false},
    };
    for (const auto& c : cases) {
        Context context(c.type);
        ASSERT_TRUE(context.ok());
        HCRYPTHASH hash = 0;
        SetLastError(kSentinel);
        const BOOL ok = CryptCreateHash(context.get(), c.algorithm, 0, 0, &hash);
        EXPECT_EQ(ok != FALSE, c.offered) << "type " << c.type << " algorithm " << c.algorithm;
        if (ok) {
            EXPECT_TRUE(CryptDestroyHash(hash));
        } else {
            EXPECT_EQ(GetLastError(), Code(NTE_BAD_ALGID))
                << "type " << c.type << " algorithm " << c.algorithm;
            EXPECT_EQ(hash, 0u);
        }
    }
}

TEST(CryptCreateHash, RefusesBadArguments) {
    Context context(PROV_RSA_AES);
    ASSERT_TRUE(context.ok());
    HCRYPTHASH hash = 0;
    const struct {
        const char* name;
        HCRYPTPROV provider;
        HCRYPTKEY key;
        DWORD flags;
        HCRYPTHASH* out;
        DWORD error;
    } cases[] = {
        {"no provider", 0, 0, 0, &hash, static_cast<DWORD>(ERROR_INVALID_PARAMETER)},
        {"made-up provider", context.get() + 1, 0, 0, &hash, Code(NTE_BAD_UID)},
        {"a key for a plain digest", context.get(), 0x77, 0, &hash, Code(NTE_BAD_KEY)},
        {"unknown flags", context.get(), 0, 0x10, &hash, Code(NTE_BAD_FLAGS)},
        {"nowhere to put the handle", context.get(), 0, 0, nullptr,
         static_cast<DWORD>(ERROR_INVALID_PARAMETER)},
    };
    for (const auto& c : cases) {
        SetLastError(kSentinel);
        EXPECT_FALSE(CryptCreateHash(c.provider, CALG_SHA_256, c.key, c.flags, c.out)) << c.name;
        EXPECT_EQ(GetLastError(), c.error) << c.name;
    }
}

// A hash of data fed in pieces, as the value CryptGetHashParam reads.
std::string HashPieces(HCRYPTPROV provider, ALG_ID algorithm, const std::vector<BYTE>& data,
                       size_t piece) {
    HCRYPTHASH hash = 0;
    if (!CryptCreateHash(provider, algorithm, 0, 0, &hash))
        return "create failed";
    std::string result;
    for (size_t offset = 0; offset < data.size() && result.empty(); offset += piece) {
        const DWORD take = static_cast<DWORD>(std::min(piece, data.size() - offset));
        if (!CryptHashData(hash, data.data() + offset, take, 0))
            result = "hash data failed";
    }
    if (result.empty()) {
        BYTE value[64];
        DWORD size = sizeof(value);
        result = CryptGetHashParam(hash, HP_HASHVAL, value, &size, 0) ? Hex(value, size)
                                                                      : "get param failed";
    }
    CryptDestroyHash(hash);
    return result;
}

TEST(CryptHashData, DigestsEqualOpenSslsInAnyPieces) {
    Context context(PROV_RSA_AES);
    ASSERT_TRUE(context.ok());
    std::vector<BYTE> data(100000);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<BYTE>((i * 131) ^ (i >> 7));
    const struct {
        ALG_ID algorithm;
        const char* name;
    } algorithms[] = {{CALG_MD5, "MD5"}, {CALG_SHA1, "SHA1"}, {CALG_SHA_256, "SHA256"}};
    for (const auto& a : algorithms) {
        for (size_t piece : {1u, 63u, 4096u, 100000u}) {
            const std::vector<BYTE> part(data.begin(), data.begin() + (piece == 1 ? 777 : 100000));
            EXPECT_EQ(HashPieces(context.get(), a.algorithm, part, piece),
                      OpenSslDigest(a.name, part))
                << a.name << " in pieces of " << piece;
        }
    }
}

class HashObject : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(context.ok());
        ASSERT_TRUE(CryptCreateHash(context.get(), CALG_SHA_256, 0, 0, &hash));
        ASSERT_TRUE(CryptHashData(hash, reinterpret_cast<const BYTE*>("abc"), 3, 0));
    }
    void TearDown() override {
        if (hash != 0)
            CryptDestroyHash(hash);
    }

    static constexpr const char* kAbcSha256 =
        "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
    Context context{PROV_RSA_AES};
    HCRYPTHASH hash = 0;
};

TEST_F(HashObject, RefusesMoreDataAfterTheValueWasRead) {
    BYTE value[32];
    DWORD size = sizeof(value);
    ASSERT_TRUE(CryptGetHashParam(hash, HP_HASHVAL, value, &size, 0));
    SetLastError(kSentinel);
    EXPECT_FALSE(CryptHashData(hash, reinterpret_cast<const BYTE*>("d"), 1, 0));
    EXPECT_EQ(GetLastError(), Code(NTE_BAD_HASH_STATE));
    // The value itself can be read again, unchanged.
    BYTE again[32];
    size = sizeof(again);
    ASSERT_TRUE(CryptGetHashParam(hash, HP_HASHVAL, again, &size, 0));
    EXPECT_EQ(Hex(again, size), kAbcSha256);
}

TEST_F(HashObject, AskingForTheSizeLeavesTheHashOpen) {
    DWORD size = 0;
    ASSERT_TRUE(CryptGetHashParam(hash, HP_HASHVAL, nullptr, &size, 0));
    EXPECT_EQ(size, 32u);
    EXPECT_TRUE(CryptHashData(hash, reinterpret_cast<const BYTE*>("d"), 1, 0));
    BYTE value[32];
    ASSERT_TRUE(CryptGetHashParam(hash, HP_HASHVAL, value, &size, 0));
    EXPECT_EQ(Hex(value, size), "88d4266fd4e6338d13b845fcf289579d209c897823b9217da3e161936f031589");
}

TEST_F(HashObject, AShortBufferGetsMoreDataWithTheSizeNeeded) {
    BYTE value[40];
    std::memset(value, 0xCC, sizeof(value));
    for (DWORD room : {0u, 1u, 20u, 31u}) {
        DWORD size = room;
        SetLastError(kSentinel);
        EXPECT_FALSE(CryptGetHashParam(hash, HP_HASHVAL, value, &size, 0)) << room;
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MORE_DATA)) << room;
        EXPECT_EQ(size, 32u) << room;
        EXPECT_EQ(value[0], 0xCC) << room << ": a short buffer was written";
    }
    DWORD size = sizeof(value);
    ASSERT_TRUE(CryptGetHashParam(hash, HP_HASHVAL, value, &size, 0));
    EXPECT_EQ(size, 32u);
    EXPECT_EQ(Hex(value, size), kAbcSha256);
    EXPECT_EQ(value[32], 0xCC);
}

TEST_F(HashObject, AnswersItsAlgorithmAndSize) {
    const struct {
        DWORD parameter;
        DWORD expected;
    } cases[] = {{HP_ALGID, CALG_SHA_256}, {HP_HASHSIZE, 32}};
    for (const auto& c : cases) {
        DWORD value = 0;
        DWORD size = sizeof(value);
        ASSERT_TRUE(CryptGetHashParam(hash, c.parameter, reinterpret_cast<BYTE*>(&value), &size, 0))
            << c.parameter;
        EXPECT_EQ(size, sizeof(DWORD)) << c.parameter;
        EXPECT_EQ(value, c.expected) << c.parameter;
        size = 2;
        SetLastError(kSentinel);
        EXPECT_FALSE(
            CryptGetHashParam(hash, c.parameter, reinterpret_cast<BYTE*>(&value), &size, 0));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MORE_DATA));
        EXPECT_EQ(size, sizeof(DWORD));
    }
    // Neither query ends the hash.
    EXPECT_TRUE(CryptHashData(hash, reinterpret_cast<const BYTE*>("d"), 1, 0));
}

TEST_F(HashObject, RefusesBadQueries) {
    BYTE value[32];
    DWORD size = sizeof(value);
    const struct {
        const char* name;
        HCRYPTHASH handle;
        DWORD parameter;
        DWORD* length;
        DWORD flags;
        DWORD error;
    } cases[] = {
        {"unknown parameter", hash, 3, &size, 0, Code(NTE_BAD_TYPE)},
        {"flags", hash, HP_HASHVAL, &size, 1, Code(NTE_BAD_FLAGS)},
        {"no length", hash, HP_HASHVAL, nullptr, 0, static_cast<DWORD>(ERROR_INVALID_PARAMETER)},
        {"no handle", 0, HP_HASHVAL, &size, 0, static_cast<DWORD>(ERROR_INVALID_PARAMETER)},
        {"made-up handle", hash + 1, HP_HASHVAL, &size, 0, Code(NTE_BAD_HASH)},
    };
    for (const auto& c : cases) {
        SetLastError(kSentinel);
        EXPECT_FALSE(CryptGetHashParam(c.handle, c.parameter, value, c.length, c.flags)) << c.name;
        EXPECT_EQ(GetLastError(), c.error) << c.name;
    }
    SetLastError(kSentinel);
    EXPECT_FALSE(CryptHashData(hash, reinterpret_cast<const BYTE*>("d"), 1, 2));
    EXPECT_EQ(GetLastError(), Code(NTE_BAD_FLAGS));
    SetLastError(kSentinel);
    EXPECT_FALSE(CryptHashData(hash, nullptr, 5, 0));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST_F(HashObject, ADestroyedHashIsGoneForGood) {
    ASSERT_TRUE(CryptDestroyHash(hash));
    const HCRYPTHASH destroyed = hash;
    hash = 0;
    SetLastError(kSentinel);
    EXPECT_FALSE(CryptDestroyHash(destroyed));
    EXPECT_EQ(GetLastError(), Code(NTE_BAD_HASH));
    SetLastError(kSentinel);
    EXPECT_FALSE(CryptHashData(destroyed, reinterpret_cast<const BYTE*>("d"), 1, 0));
    EXPECT_EQ(GetLastError(), Code(NTE_BAD_HASH));
    SetLastError(kSentinel);
    EXPECT_FALSE(CryptDestroyHash(0));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

// Releasing a context ends the hashes made from it; they can still be destroyed.
TEST(HashAfterRelease, FailsWithTheLostContext) {
    HCRYPTPROV provider = 0;
    ASSERT_TRUE(
        CryptAcquireContextW(&provider, nullptr, nullptr, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT));
    HCRYPTHASH hash = 0;
    ASSERT_TRUE(CryptCreateHash(provider, CALG_SHA1, 0, 0, &hash));
    ASSERT_TRUE(CryptReleaseContext(provider, 0));
    SetLastError(kSentinel);
    EXPECT_FALSE(CryptHashData(hash, reinterpret_cast<const BYTE*>("d"), 1, 0));
    EXPECT_EQ(GetLastError(), Code(NTE_BAD_UID));
    BYTE value[20];
    DWORD size = sizeof(value);
    SetLastError(kSentinel);
    EXPECT_FALSE(CryptGetHashParam(hash, HP_HASHVAL, value, &size, 0));
    EXPECT_EQ(GetLastError(), Code(NTE_BAD_UID));
    EXPECT_TRUE(CryptDestroyHash(hash));
}

} // namespace
