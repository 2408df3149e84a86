#include <gtest/gtest.h>

#include <windows.h>
#include <wincrypt.h>

namespace {

TEST(BinaryToString, RawHexWithAndWithoutLineBreak) {
    const BYTE bytes[] = {0x00, 0x9f, 0xA0, 0xff, 0x12};
    struct Case {
        DWORD flags;
        DWORD count;
        const char* text;
    };
    const Case cases[] = {
        {CRYPT_STRING_HEXRAW | CRYPT_STRING_NOCRLF, 5, "009fa0ff12"},
        {CRYPT_STRING_HEXRAW, 5, "009fa0ff12\r\n"},
        {CRYPT_STRING_HEXRAW | CRYPT_STRING_NOCR, 5, "009fa0ff12\n"},
        {CRYPT_STRING_HEXRAW | CRYPT_STRING_NOCRLF, 1, "00"},
        {CRYPT_STRING_HEXRAW | CRYPT_STRING_NOCRLF, 0, ""},
    };
    for (const Case& c : cases) {
        DWORD size = 0;
        ASSERT_TRUE(CryptBinaryToStringA(bytes, c.count, c.flags, nullptr, &size));
        EXPECT_EQ(size, strlen(c.text) + 1) << c.text;
        std::string text(size, 'x');
        ASSERT_TRUE(CryptBinaryToStringA(bytes, c.count, c.flags, text.data(), &size));
        EXPECT_EQ(size, strlen(c.text));
        EXPECT_STREQ(text.c_str(), c.text);
    }
}

TEST(BinaryToString, ShortBufferAndUnsupportedFormats) {
    const BYTE bytes[] = {1, 2, 3};
    char text[6];
    DWORD size = sizeof text;
    SetLastError(0xdeadbeef);
    EXPECT_FALSE(
        CryptBinaryToStringA(bytes, 3, CRYPT_STRING_HEXRAW | CRYPT_STRING_NOCRLF, text, &size));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MORE_DATA));
    EXPECT_EQ(size, 7u);
    for (DWORD flags : {DWORD{1}, DWORD{4}, DWORD{CRYPT_STRING_HEXRAW | 0x10000000}}) {
        size = sizeof text;
        SetLastError(0xdeadbeef);
        EXPECT_FALSE(CryptBinaryToStringA(bytes, 3, flags, text, &size)) << flags;
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    }
    SetLastError(0xdeadbeef);
    EXPECT_FALSE(CryptBinaryToStringA(bytes, 3, CRYPT_STRING_HEXRAW, text, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

} // namespace
