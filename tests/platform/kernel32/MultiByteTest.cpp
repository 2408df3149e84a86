// MultiByteToWideChar for UTF-8 and the ANSI code page (UTF-8 here): sizes, invalid input and
// argument errors.
#include <string>

#include <gtest/gtest.h>

#include <windows.h>

namespace {

TEST(MultiByteTest, ConvertsAndCounts) {
    struct Case {
        UINT codePage;
        std::string input;
        int length; // -1: up to and with the NUL
        std::wstring expected;
    };
    const Case cases[] = {
        {CP_UTF8, "abc", -1, std::wstring(L"abc", 4)},
        {CP_UTF8, "abc", 2, L"ab"},
        {CP_ACP, "h\xc3\xa9llo", 6, L"h\u00e9llo"},
        {CP_UTF8, "\xe2\x82\xac", 3, L"\u20ac"},
        {CP_UTF8, "\xf0\x9f\x94\x92", 4, L"\U0001F512"}, // one WCHAR holds the whole code point
        {CP_UTF8, std::string("a\0b", 3), 3, std::wstring(L"a\0b", 3)},
        // Without MB_ERR_INVALID_CHARS each broken sequence becomes U+FFFD.
        {CP_UTF8,
         "a\xff"
         "b",
         3, L"a\ufffdb"},
        {CP_UTF8, "\xe2\x82", 2, L"\ufffd"},
        {CP_UTF8, "\xc0\xaf", 2, L"\ufffd\ufffd"},
        {CP_UTF8, "\xed\xa0\x80", 3, L"\ufffd\ufffd\ufffd"},
    };
    for (const Case& c : cases) {
        SetLastError(0xdeadbeef);
        int needed = MultiByteToWideChar(c.codePage, 0, c.input.c_str(), c.length, nullptr, 0);
        EXPECT_EQ(static_cast<int>(c.expected.size()), needed) << c.input;
        WCHAR buffer[16];
        int written = MultiByteToWideChar(c.codePage, 0, c.input.c_str(), c.length, buffer, 16);
        ASSERT_EQ(needed, written) << c.input;
        EXPECT_EQ(c.expected, std::wstring(buffer, static_cast<size_t>(written))) << c.input;
        EXPECT_EQ(0xdeadbeefu, GetLastError()) << c.input;
    }
}

TEST(MultiByteTest, InvalidSequencesAreRefusedWhenAsked) {
    for (const char* input :
         {"a\xff", "\xe2\x82", "\xc0\xaf", "\xed\xa0\x80", "\xf4\x90\x80\x80", "\x80"}) {
        WCHAR buffer[8];
        SetLastError(0xdeadbeef);
        EXPECT_EQ(0, MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, input, -1, buffer, 8))
            << input;
        EXPECT_EQ(static_cast<DWORD>(ERROR_NO_UNICODE_TRANSLATION), GetLastError()) << input;
    }
    WCHAR buffer[8];
    EXPECT_EQ(
        4, MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, "\xc3\xa9t\xc3\xa9", -1, buffer, 8));
}

TEST(MultiByteTest, ArgumentErrors) {
    WCHAR buffer[4];
    struct Case {
        const char* what;
        UINT codePage;
        DWORD flags;
        const char* input;
        int length;
        WCHAR* output;
        int room;
        DWORD error;
    };
    const Case cases[] = {
        {"buffer too small", CP_UTF8, 0, "abcdef", -1, buffer, 4, ERROR_INSUFFICIENT_BUFFER},
        {"no input", CP_UTF8, 0, nullptr, -1, buffer, 4, ERROR_INVALID_PARAMETER},
        {"empty input", CP_UTF8, 0, "abc", 0, buffer, 4, ERROR_INVALID_PARAMETER},
        {"length below -1", CP_UTF8, 0, "abc", -2, buffer, 4, ERROR_INVALID_PARAMETER},
        {"negative room", CP_UTF8, 0, "abc", -1, buffer, -1, ERROR_INVALID_PARAMETER},
        {"room without buffer", CP_UTF8, 0, "abc", -1, nullptr, 4, ERROR_INVALID_PARAMETER},
        {"other code page", 1252, 0, "abc", -1, buffer, 4, ERROR_INVALID_PARAMETER},
        {"flag UTF-8 refuses", CP_UTF8, MB_PRECOMPOSED, "abc", -1, buffer, 4, ERROR_INVALID_FLAGS},
        {"unknown flag", CP_ACP, 0x100, "abc", -1, buffer, 4, ERROR_INVALID_FLAGS},
    };
    for (const Case& c : cases) {
        SetLastError(0xdeadbeef);
        EXPECT_EQ(0, MultiByteToWideChar(c.codePage, c.flags, c.input, c.length, c.output, c.room))
            << c.what;
        EXPECT_EQ(c.error, GetLastError()) << c.what;
    }
    EXPECT_EQ(3, MultiByteToWideChar(CP_ACP, MB_PRECOMPOSED, "abc", 3, buffer, 4));
}

} // namespace
