// Digest sizes, hex text, the check of a hash's text and the digest record.
#include <cctype>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "Common/CertLib/Hash/HashDigest.h"
#include "Common/CertLib/Hash/HexText.h"

namespace {

TEST(HashType, DigestSizeOfEveryKind) {
    const struct {
        int type;
        DWORD size;
    } cases[] = {{-1, 0}, {0, 0},  {1, 0},  {2, 20}, {3, 16}, {4, 0},
                 {5, 32}, {6, 32}, {7, 32}, {8, 32}, {9, 4},  {10, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(HashDigestSize(static_cast<HASH_TYPE>(c.type)), c.size) << c.type;
}

TEST(HashType, IsValidHashStringChecksLengthAndDigits) {
    const std::string sha1 = "a9993e364706816aba3e25717850c26c9cd0d89d";
    std::string upper = sha1;
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const struct {
        const char* name;
        std::string text;
        int type;
        bool expected;
    } cases[] = {
        {"sha1 lower case", sha1, HASH_TYPE_SHA1, true},
        {"sha1 upper case", upper, HASH_TYPE_SHA1, true},
        {"sha1 of 39", sha1.substr(0, 39), HASH_TYPE_SHA1, false},
        {"sha1 of 41", sha1 + "0", HASH_TYPE_SHA1, false},
        {"sha1 with a non-hex character", sha1.substr(0, 20) + "x" + sha1.substr(21),
         HASH_TYPE_SHA1, false},
        {"sha1 text as md5", sha1, HASH_TYPE_MD5, false},
        {"md5", "900150983cd24fb0d6963f7d28e17f72", HASH_TYPE_MD5, true},
        {"sha256-sized text as msi", std::string(64, 'F'), HASH_TYPE_MSI, true},
        {"crc32", "CBF43926", HASH_TYPE_CRC32, true},
        {"name accepts the empty text", "", HASH_TYPE_NAME, true},
        {"name refuses any other", "00", HASH_TYPE_NAME, false},
        {"unknown kind accepts only the empty text", "", 42, true},
        {"unknown kind refuses text", "ab", 42, false},
        {"invalid kind refuses even the empty text", "", HASH_TYPE_INVALID, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsValidHashString(c.text.c_str(), static_cast<HASH_TYPE>(c.type), false),
                  c.expected)
            << c.name;
}

TEST(HashType, IsValidHashStringGivesTheCallersAnswerForNoText) {
    EXPECT_TRUE(IsValidHashString(nullptr, HASH_TYPE_SHA1, true));
    EXPECT_FALSE(IsValidHashString(nullptr, HASH_TYPE_SHA1, false));
    EXPECT_FALSE(IsValidHashString(nullptr, HASH_TYPE_INVALID, true));
}

TEST(HexText, BytesToHexNeedsRoomForEveryDigitAndTheNul) {
    BYTE bytes[32];
    for (int i = 0; i < 32; ++i)
        bytes[i] = static_cast<BYTE>(i * 8 + 7);
    char out[80];
    std::memset(out, '#', sizeof(out));
    EXPECT_EQ(BytesToHex(bytes, 32, out, 64), nullptr);
    EXPECT_EQ(out[0], '#');
    ASSERT_EQ(BytesToHex(bytes, 32, out, 65), out);
    EXPECT_STREQ(out, "070f171f272f373f474f575f676f777f878f979fa7afb7bfc7cfd7dfe7eff7ff");
    EXPECT_EQ(out[65], '#');

    EXPECT_EQ(BytesToHex(bytes, 1, nullptr, 10), nullptr);
    EXPECT_EQ(BytesToHex(nullptr, 1, out, 10), nullptr);
    ASSERT_EQ(BytesToHex(bytes, 0, out, 1), out);
    EXPECT_STREQ(out, "");
}

TEST(HexText, BytesToHexWWritesTheSameDigitsWide) {
    const BYTE bytes[] = {0x00, 0xAB, 0x9F, 0xF0};
    wchar_t out[9];
    EXPECT_EQ(BytesToHexW(bytes, 4, out, 8), nullptr);
    ASSERT_EQ(BytesToHexW(bytes, 4, out, 9), out);
    EXPECT_EQ(std::wstring(out), L"00ab9ff0");
}

TEST(HexText, Sha256ToHexWantsADigestAndSixtyFiveCharacters) {
    BYTE digest[32];
    std::memset(digest, 0xE3, sizeof(digest));
    char out[65];
    EXPECT_FALSE(Sha256ToHex(digest, out, 64));
    EXPECT_FALSE(Sha256ToHex(nullptr, out, 65));
    EXPECT_FALSE(Sha256ToHex(digest, nullptr, 65));
    ASSERT_TRUE(Sha256ToHex(digest, out, 65));
    std::string expected;
    for (int i = 0; i < 32; ++i)
        expected += "e3";
    EXPECT_EQ(std::string(out), expected);
}

TEST(HashDigest, KeepsADigestOfTheRightLength) {
    BYTE bytes[20];
    for (int i = 0; i < 20; ++i)
        bytes[i] = static_cast<BYTE>(0xA0 + i);
    const _HashDigest digest(bytes, 20, HASH_TYPE_SHA1);
    EXPECT_TRUE(digest.IsValid());
    EXPECT_EQ(digest.m_hashType, HASH_TYPE_SHA1);
    EXPECT_EQ(digest.m_cbDigest, 20u);
    EXPECT_STREQ(digest.m_szHex, "a0a1a2a3a4a5a6a7a8a9aaabacadaeafb0b1b2b3");
    EXPECT_EQ(std::wstring(digest.m_wszHex), L"a0a1a2a3a4a5a6a7a8a9aaabacadaeafb0b1b2b3");
    for (size_t i = 20; i < sizeof(digest.m_rgbDigest); ++i)
        EXPECT_EQ(digest.m_rgbDigest[i], 0) << i;
}

TEST(HashDigest, IsInvalidWhenTheLengthDoesNotFitTheKind) {
    BYTE bytes[32];
    std::memset(bytes, 0x11, sizeof(bytes));
    const struct {
        const char* name;
        uint64_t length;
        int type;
        uint64_t keptLength;
    } cases[] = {
        {"20 bytes as sha256", 20, HASH_TYPE_SHA256, 0},
        {"32 bytes as sha1", 32, HASH_TYPE_SHA1, 0},
        {"4 bytes as md5", 4, HASH_TYPE_MD5, 0},
        {"any bytes as name", 1, HASH_TYPE_NAME, 0},
        {"a kind that does not exist", 32, 12, 32},
        {"the invalid kind", 32, HASH_TYPE_INVALID, 32},
    };
    for (const auto& c : cases) {
        const _HashDigest digest(bytes, c.length, static_cast<HASH_TYPE>(c.type));
        EXPECT_FALSE(digest.IsValid()) << c.name;
        EXPECT_EQ(digest.m_hashType, HASH_TYPE_INVALID) << c.name;
        EXPECT_EQ(digest.m_cbDigest, c.keptLength) << c.name;
        EXPECT_STREQ(digest.m_szHex, "") << c.name;
        EXPECT_EQ(std::wstring(digest.m_wszHex), L"") << c.name;
        EXPECT_EQ(digest.m_rgbDigest[0], 0) << c.name;
    }
}

} // namespace
