// The bounded string functions with the Microsoft C runtime's results and truncation rules.
#include <cerrno>
#include <string.h>
#include <wchar.h>

#include <gtest/gtest.h>

namespace {

constexpr size_t kRoom = 8;
constexpr char kUntouched[] = "#######";

struct CopyCase {
    const char* what;
    const char* initial; // the destination before the call (nullptr: no destination)
    size_t size;
    const char* src;
    errno_t result;
    const char* after; // the destination afterwards
};

TEST(BoundedStringTest, StrcpyS) {
    const CopyCase cases[] = {
        {"fits", kUntouched, kRoom, "abc", 0, "abc"},
        {"fills exactly", kUntouched, kRoom, "abcdefg", 0, "abcdefg"},
        {"one too long", kUntouched, kRoom, "abcdefgh", ERANGE, ""},
        {"no source", kUntouched, kRoom, nullptr, EINVAL, ""},
        {"no room at all", kUntouched, 0, "a", EINVAL, kUntouched},
        {"no destination", nullptr, kRoom, "a", EINVAL, nullptr},
    };
    for (const CopyCase& c : cases) {
        char buffer[kRoom];
        memcpy(buffer, kUntouched, sizeof kUntouched);
        EXPECT_EQ(c.result, strcpy_s(c.initial ? buffer : nullptr, c.size, c.src)) << c.what;
        if (c.after) {
            EXPECT_STREQ(c.after, buffer) << c.what;
        }
    }
}

TEST(BoundedStringTest, StrcatS) {
    const CopyCase cases[] = {
        {"fits", "abc", kRoom, "de", 0, "abcde"},
        {"fills exactly", "abc", kRoom, "defg", 0, "abcdefg"},
        {"one too long", "abc", kRoom, "defgh", ERANGE, ""},
        {"to an empty string", "", kRoom, "x", 0, "x"},
        {"no source", "abc", kRoom, nullptr, EINVAL, ""},
        {"destination not a string", "#######", 4, "x", EINVAL, ""},
        {"no room at all", "abc", 0, "x", EINVAL, "abc"},
    };
    for (const CopyCase& c : cases) {
        char buffer[kRoom];
        strcpy(buffer, c.initial);
        EXPECT_EQ(c.result, strcat_s(buffer, c.size, c.src)) << c.what;
        EXPECT_STREQ(c.after, buffer) << c.what;
    }
    EXPECT_EQ(EINVAL, strcat_s(nullptr, kRoom, "x"));
}

TEST(BoundedStringTest, StrncpyS) {
    struct Case {
        const char* what;
        size_t size;
        const char* src;
        size_t count;
        errno_t result;
        const char* after;
    };
    const Case cases[] = {
        {"count below the length", kRoom, "abcdef", 3, 0, "abc"},
        {"count above the length", kRoom, "abc", 20, 0, "abc"},
        {"count fills exactly", kRoom, "abcdefghij", 7, 0, "abcdefg"},
        {"count too large for the room", kRoom, "abcdefghij", 8, ERANGE, ""},
        {"truncate when too long", kRoom, "abcdefghij", _TRUNCATE, STRUNCATE, "abcdefg"},
        {"truncate when it fits", kRoom, "abc", _TRUNCATE, 0, "abc"},
        {"nothing to copy", kRoom, "abc", 0, 0, ""},
        {"no source", kRoom, nullptr, 3, EINVAL, ""},
        {"no room at all", 0, "abc", 3, EINVAL, kUntouched},
    };
    for (const Case& c : cases) {
        char buffer[kRoom];
        memcpy(buffer, kUntouched, sizeof kUntouched);
        EXPECT_EQ(c.result, strncpy_s(buffer, c.size, c.src, c.count)) << c.what;
        EXPECT_STREQ(c.after, buffer) << c.what;
    }
    EXPECT_EQ(0, strncpy_s(nullptr, 0, nullptr, 0)); // the one call with nothing at all
    EXPECT_EQ(EINVAL, strncpy_s(nullptr, 0, "a", 1));
}

TEST(BoundedStringTest, WideForms) {
    wchar_t buffer[4];
    // wcsncpy_s copies at most count characters, like its narrow form.
    EXPECT_EQ(0, wcsncpy_s(buffer, 4, L"abcdef", 3));
    EXPECT_STREQ(L"abc", buffer);
    EXPECT_EQ(ERANGE, wcsncpy_s(buffer, 4, L"abcdef", 4));
    EXPECT_STREQ(L"", buffer);
    EXPECT_EQ(STRUNCATE, wcsncpy_s(buffer, 4, L"abcdef", _TRUNCATE));
    EXPECT_STREQ(L"abc", buffer);
    EXPECT_EQ(EINVAL, wcsncpy_s(buffer, 4, nullptr, 2));
    EXPECT_STREQ(L"", buffer);
    EXPECT_EQ(0, wcscpy_s(buffer, 4, L"abc"));
    EXPECT_STREQ(L"abc", buffer);
    EXPECT_EQ(ERANGE, wcscat_s(buffer, 4, L"d"));
    EXPECT_STREQ(L"", buffer);
    EXPECT_EQ(0, wcscat_s(buffer, 4, L"xy"));
    EXPECT_EQ(0, wcscat_s(buffer, 4, L"z"));
    EXPECT_STREQ(L"xyz", buffer);
    EXPECT_EQ(ERANGE, wcscpy_s(buffer, 4, L"abcd"));
    EXPECT_STREQ(L"", buffer);
    EXPECT_EQ(EINVAL, wcscpy_s(buffer, 4, nullptr));
    EXPECT_EQ(EINVAL, wcscpy_s(nullptr, 4, L"a"));
}

TEST(BoundedStringTest, CaseInsensitiveCompare) {
    struct Case {
        const char* a;
        const char* b;
        size_t count;
        int sign;
    };
    const Case cases[] = {
        {"GUESTKIT", "guestkit", 100, 0},
        {"Init", "INIT", 100, 0},
        {"abc", "abd", 100, -1},
        {"abd", "ABC", 100, 1},
        {"abc", "ab", 100, 1},
        {"abc", "abX", 2, 0},
        {"[", "a", 100, -1}, // '[' is below 'a' once both are lower case, though above 'A'
    };
    auto sign = [](int v) { return (v > 0) - (v < 0); };
    for (const Case& c : cases) {
        if (c.count == 100) {
            EXPECT_EQ(c.sign, sign(_stricmp(c.a, c.b))) << c.a << " " << c.b;
        }
        EXPECT_EQ(c.sign, sign(_strnicmp(c.a, c.b, c.count))) << c.a << " " << c.b;
    }
    EXPECT_EQ(_NLSCMPERROR, _stricmp(nullptr, "a"));
}

} // namespace
