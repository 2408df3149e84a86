// The product's printf: Microsoft's conversions, C99's result and NUL rule, and hostile inputs.
#include "Common/Format/ZkFormat.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using DWORD32 = uint32_t; // what %lu takes
using LONG32 = int32_t;   // what %ld takes

struct Result {
    int length;
    std::string text;
};

struct WideResult {
    int length;
    std::wstring text;
};

Result Narrow(const char* format, ...) {
    char buffer[1024];
    va_list arguments;
    va_start(arguments, format);
    const int length = ZkFormatV(buffer, sizeof buffer, format, arguments);
    va_end(arguments);
    return {length, buffer};
}

WideResult Wide(const wchar_t* format, ...) {
    wchar_t buffer[1024];
    va_list arguments;
    va_start(arguments, format);
    const int length = ZkFormatWV(buffer, 1024, format, arguments);
    va_end(arguments);
    return {length, buffer};
}

struct NarrowCase {
    const char* what;
    Result result;
    std::string expected;
};

void ExpectAll(const std::vector<NarrowCase>& cases) {
    for (const auto& c : cases) {
        EXPECT_EQ(c.result.text, c.expected) << c.what;
        EXPECT_EQ(c.result.length, static_cast<int>(c.expected.size())) << c.what;
    }
}

struct WideCase {
    const char* what;
    WideResult result;
    std::wstring expected;
};

void ExpectAll(const std::vector<WideCase>& cases) {
    for (const auto& c : cases) {
        EXPECT_EQ(c.result.text, c.expected) << c.what;
        EXPECT_EQ(c.result.length, static_cast<int>(c.expected.size())) << c.what;
    }
}

TEST(FormatIntegers, FlagsWidthPrecisionAndSizes) {
    ExpectAll({
        {"plain", Narrow("%d|%i|%u", -42, 17, 42u), "-42|17|42"},
        {"extremes", Narrow("%d %u", INT32_MIN, UINT32_MAX), "-2147483648 4294967295"},
        {"hex and octal", Narrow("%x %X %o", 0xbeefu, 0xbeefu, 8u), "beef BEEF 10"},
        {"status code", Narrow("0x%08x", 0x57u), "0x00000057"},
        {"alternate", Narrow("%#x %#X %#o %#x", 255u, 255u, 8u, 0u), "0xff 0XFF 010 0"},
        {"octal zero precision", Narrow("[%#.0o][%.0d][%.0x]", 0u, 0, 0u), "[0][][]"},
        {"signs", Narrow("%+d % d %+d % u", 5, 5, -5, 5u), "+5  5 -5 5"},
        {"width", Narrow("[%5d][%-5d][%05d][%-05d]", 42, 42, -42, 42),
         "[   42][42   ][-0042][42   ]"},
        {"precision beats zero flag", Narrow("[%08.3d]", 7), "[     007]"},
        {"alternate with zeros", Narrow("[%#08x]", 0x1fu), "[0x00001f]"},
        {"star width and precision", Narrow("[%*d][%-*d][%.*d]", 4, 1, 4, 2, 3, 3),
         "[   1][2   ][003]"},
        {"negative star width is left", Narrow("[%*d]", -4, 9), "[9   ]"},
        {"negative star precision is none", Narrow("[%.*d]", -1, 0), "[0]"},
        {"char and short", Narrow("%hhd %hhu %hd %hu", 300, 300, 70000, 70000), "44 44 4464 4464"},
        {"l is 32 bits", Narrow("%lu %ld %lx", DWORD32{0xFFFFFFFF}, LONG32{-2}, DWORD32{0xabc}),
         "4294967295 -2 abc"},
        {"ll and I64",
         Narrow("%lld %llu %I64d %I64u %016llx", INT64_MIN, UINT64_MAX, int64_t{-1},
                uint64_t{1} << 40, uint64_t{0xdead}),
         "-9223372036854775808 18446744073709551615 -1 1099511627776 000000000000dead"},
        {"I32", Narrow("%I32d %I32x", -3, 0xffu), "-3 ff"},
        {"size_t", Narrow("%zu %Iu %zx %zd", SIZE_MAX, size_t{7}, size_t{255}, ptrdiff_t{-9}),
         "18446744073709551615 7 ff -9"},
        {"percent", Narrow("100%% %d%%", 5), "100% 5%"},
    });
}

TEST(FormatIntegers, MatchTheCLibraryAcrossFlagsWidthsAndPrecisions) {
    const char* flags[] = {"", "-", "+", " ", "#", "0", "-0", "+0", "#0", " -"};
    const char* widths[] = {"", "1", "6", "12"};
    const char* precisions[] = {"", ".0", ".3", ".8"};
    const char conversions[] = {'d', 'u', 'x', 'X', 'o'};
    const int values[] = {0, 1, -1, 123456, INT32_MIN, INT32_MAX};
    for (const char* flag : flags) {
        for (const char* width : widths) {
            for (const char* precision : precisions) {
                for (char conversion : conversions) {
                    const std::string format =
                        std::string("%") + flag + width + precision + conversion;
                    for (int value : values) {
                        char expected[64];
                        const int expectedLength =
                            std::snprintf(expected, sizeof expected, format.c_str(), value);
                        const Result actual = Narrow(format.c_str(), value);
                        EXPECT_EQ(actual.text, expected) << format << " " << value;
                        EXPECT_EQ(actual.length, expectedLength) << format << " " << value;
                    }
                }
            }
        }
    }
}

TEST(FormatPointers, AllDigitsUppercaseAsMicrosoftWritesThem) {
    ExpectAll({
        {"pointer", Narrow("%p", reinterpret_cast<void*>(0xab12)), "000000000000AB12"},
        {"null", Narrow("%p", nullptr), "0000000000000000"},
        {"width", Narrow("[%-18p]", reinterpret_cast<void*>(1)), "[0000000000000001  ]"},
    });
}

TEST(FormatFloats, DigitsPaddingInfinityAndNan) {
    ExpectAll({
        {"fixed", Narrow("%f %.2f %.0f", 1.5, 3.14159, 2.5), "1.500000 3.14 2"},
        {"exponent", Narrow("%e %.1E", 1234.5, 0.00012), "1.234500e+03 1.2E-04"},
        {"general", Narrow("%g %g %G", 0.0001, 1e20, 1e-10), "0.0001 1e+20 1E-10"},
        {"zero padding after the sign", Narrow("[%010.3f][%+08.2f]", -3.14159, 2.5),
         "[-00003.142][+0002.50]"},
        {"left", Narrow("[%-8.1f]", 2.25), "[2.2     ]"},
        {"space and alternate", Narrow("[% .0f][%#.0f]", 3.0, 3.0), "[ 3][3.]"},
        {"hexadecimal zero padding after 0x", Narrow("[%012a]", 1.0), "[0x0000001p+0]"},
        {"l is double, L long double", Narrow("%lf %Lf", 0.5, 0.25L), "0.500000 0.250000"},
        {"infinity", Narrow("[%f][%F][%+e][%06f]", INFINITY, INFINITY, INFINITY, -INFINITY),
         "[inf][INF][+inf][  -inf]"},
        {"not a number", Narrow("[%g][%E][%-5f]", NAN, NAN, NAN), "[nan][NAN][nan  ]"},
        {"star", Narrow("[%*.*f]", 8, 2, 1.0), "[    1.00]"},
    });
}

TEST(FormatFloats, LongTextsAreComplete) {
    const Result huge = Narrow("%f", 1e300);
    EXPECT_EQ(huge.length, 301 + 7);
    EXPECT_EQ(huge.text.substr(0, 4), "1000");
    EXPECT_EQ(huge.text.substr(huge.text.size() - 7), ".000000");

    const Result precise = Narrow("%.600f", 0.5);
    ASSERT_EQ(precise.length, 602);
    EXPECT_EQ(precise.text, "0." + std::string("5") + std::string(599, '0'));
}

TEST(FormatStrings, NarrowFormatConversions) {
    ExpectAll({
        {"narrow", Narrow("%s|%hs", "abc", "def"), "abc|def"},
        {"wide by size", Narrow("%ls|%ws|%lS", L"abc", L"def", L"ghi"), "abc|def|ghi"},
        {"uppercase S is wide", Narrow("%S", L"wide"), "wide"},
        {"hS is narrow", Narrow("%hS", "narrow"), "narrow"},
        {"precision", Narrow("[%.2s][%.128s][%.0s]", "abc", "abc", "abc"), "[ab][abc][]"},
        {"width", Narrow("[%5s][%-5s][%1s]", "ab", "ab", "abc"), "[   ab][ab   ][abc]"},
        {"wide width and precision", Narrow("[%6.3ls]", L"abcdef"), "[   abc]"},
        {"null strings",
         Narrow("[%s][%ls][%.3s]", static_cast<const char*>(nullptr),
                static_cast<const wchar_t*>(nullptr), static_cast<const char*>(nullptr)),
         "[(null)][(null)][(nu]"},
        {"characters", Narrow("%c%hc%lc%wc%C", 'a', 'b', L'c', L'd', L'e'), "abcde"},
        {"character width", Narrow("[%3c][%-3c]", 'x', 'y'), "[  x][y  ]"},
        {"library record",
         Narrow("%hs: Error[%08X] File[%ls]", "Class::Method", 0x800B010Bu, L"C:\\x.msi"),
         "Class::Method: Error[800B010B] File[C:\\x.msi]"},
    });
}

TEST(FormatStrings, WideTextBecomesUtf8WithoutCuttingACharacter) {
    const std::wstring text = {L'a', 0xE9, 0x20AC, static_cast<wchar_t>(0x1F600)};
    ExpectAll({
        {"code points", Narrow("%ls", text.c_str()), "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
        {"precision counts bytes, whole characters only", Narrow("[%.4ls]", text.c_str()),
         "[a\xC3\xA9]"},
        {"width counts bytes", Narrow("[%5ls]", L"\u00E9"), "[   \xC3\xA9]"},
        {"wide character", Narrow("%lc", static_cast<wchar_t>(0x20AC)), "\xE2\x82\xAC"},
    });
    const wchar_t surrogate[] = {static_cast<wchar_t>(0xD800), L'x', 0};
    const wchar_t beyond[] = {static_cast<wchar_t>(0x110000), 0};
    ExpectAll({
        {"lone surrogate", Narrow("%ls", surrogate), "\xEF\xBF\xBDx"},
        {"beyond Unicode", Narrow("%ls", beyond), "\xEF\xBF\xBD"},
    });
}

TEST(FormatStrings, WideFormatConversions) {
    ExpectAll({
        {"wide", Wide(L"%s|%ls|%ws", L"abc", L"def", L"ghi"), L"abc|def|ghi"},
        {"narrow by size or case", Wide(L"%hs|%S|%hS", "abc", "def", "ghi"), L"abc|def|ghi"},
        {"library header", Wide(L"%hs: Error[%08X]", "CertLib::Verify", 5u),
         L"CertLib::Verify: Error[00000005]"},
        {"assert header",
         Wide(L"Function[%S:%S] Line[%lu] Assert\n", "CertLib/X", "F", DWORD32{1030}),
         L"Function[CertLib/X:F] Line[1030] Assert\n"},
        {"characters", Wide(L"%c%lc%hc%C", L'a', L'b', 'c', 'd'), L"abcd"},
        {"width and precision", Wide(L"[%-4.2s][%4hs]", L"xyz", "ab"), L"[xy  ][  ab]"},
        {"numbers", Wide(L"%d %05.1f %x %zu", -1, 2.5, 255u, size_t{3}), L"-1 002.5 ff 3"},
        {"null",
         Wide(L"%s %hs", static_cast<const wchar_t*>(nullptr), static_cast<const char*>(nullptr)),
         L"(null) (null)"},
        {"percent", Wide(L"%%"), L"%"},
    });
}

TEST(FormatStrings, NarrowTextIsDecodedAsStrictUtf8) {
    const std::wstring replacement(1, static_cast<wchar_t>(0xFFFD));
    const std::wstring euro(1, static_cast<wchar_t>(0x20AC));
    ExpectAll({
        {"valid", Wide(L"%hs", "\xC3\xA9\xE2\x82\xAC"), std::wstring{0xE9, 0x20AC}},
        {"four bytes", Wide(L"%hs", "\xF0\x9F\x98\x80"), std::wstring(1, wchar_t(0x1F600))},
        {"stray continuation", Wide(L"%hs", "\x80x"), replacement + L"x"},
        {"cut sequence costs one replacement",
         Wide(L"%hs", "\xE2\x82"
                      "A"),
         replacement + L"A"},
        {"cut at the end", Wide(L"%hs", "\xE2\x82"), replacement},
        {"overlong", Wide(L"%hs", "\xC0\xAF"), replacement + replacement},
        {"overlong three bytes", Wide(L"%hs", "\xE0\x80\x80"), std::wstring(3, wchar_t(0xFFFD))},
        {"surrogate", Wide(L"%hs", "\xED\xA0\x80"), std::wstring(3, wchar_t(0xFFFD))},
        {"beyond Unicode", Wide(L"%hs", "\xF4\x90\x80\x80"), std::wstring(4, wchar_t(0xFFFD))},
        {"bad lead", Wide(L"%hs", "\xFF\xFE"), replacement + replacement},
        {"precision counts wide units", Wide(L"[%.1hs]", "\xE2\x82\xAC\xE2\x82\xAC"),
         L"[" + euro + L"]"},
        {"narrow character", Wide(L"%hc", 'Q'), L"Q"},
    });
}

TEST(FormatStrings, PrecisionBoundsAnArrayWithoutTerminator) {
    // Sanitized builds fail if a single unit past the array is read.
    const char narrow[3] = {'a', 'b', 'c'};
    const wchar_t wide[2] = {L'x', L'y'};
    EXPECT_EQ(Narrow("%.3s", narrow).text, "abc");
    EXPECT_EQ(Narrow("%.2ls", wide).text, "xy");
    EXPECT_EQ(Wide(L"%.3hs", narrow).text, L"abc");
    EXPECT_EQ(Wide(L"%.2s", wide).text, L"xy");
}

TEST(FormatCharacters, NulCharacterIsOneUnit) {
    char buffer[8];
    std::memset(buffer, '#', sizeof buffer);
    EXPECT_EQ(ZkFormat(buffer, sizeof buffer, "a%cb", 0), 3);
    EXPECT_EQ(std::string(buffer, 4), std::string("a\0b\0", 4));

    wchar_t wide[8];
    EXPECT_EQ(ZkFormatW(wide, 8, L"a%cb%3hc", 0, 0), 6);
    EXPECT_EQ(std::wstring(wide, 7), std::wstring(L"a\0b  \0\0", 7));
}

// ---- the C99 result and NUL rule ----

struct CutCase {
    size_t size;
    int expectedResult;
    std::string expectedText; // what the buffer holds up to its terminator
};

TEST(FormatTruncation, ResultIsTheWholeLengthAndTextIsCutWithATerminator) {
    const std::vector<CutCase> cases = {
        {1, 11, ""},
        {2, 11, "h"},
        {5, 11, "hell"},
        {11, 11, "hello worl"},
        {12, 11, "hello world"},
        {40, 11, "hello world"},
    };
    for (const auto& c : cases) {
        std::vector<char> buffer(c.size + 8, '#');
        EXPECT_EQ(ZkFormat(buffer.data(), c.size, "%s %s", "hello", "world"), c.expectedResult)
            << c.size;
        EXPECT_EQ(std::string(buffer.data()), c.expectedText) << c.size;
        for (size_t i = c.size; i < buffer.size(); ++i) {
            ASSERT_EQ(buffer[i], '#') << "written past the buffer at " << i << ", size " << c.size;
        }

        std::vector<wchar_t> wide(c.size + 8, L'#');
        EXPECT_EQ(ZkFormatW(wide.data(), c.size, L"%hs %s", "hello", L"world"), c.expectedResult)
            << c.size;
        EXPECT_EQ(std::wstring(wide.data()),
                  std::wstring(c.expectedText.begin(), c.expectedText.end()))
            << c.size;
        for (size_t i = c.size; i < wide.size(); ++i) {
            ASSERT_EQ(wide[i], L'#') << "written past the buffer at " << i << ", size " << c.size;
        }
    }
}

TEST(FormatTruncation, ZeroSizeMeasuresWithoutWriting) {
    char canary = '#';
    EXPECT_EQ(ZkFormat(&canary, 0, "%d-%s", 1234, "abc"), 8);
    EXPECT_EQ(canary, '#');
    EXPECT_EQ(ZkFormat(nullptr, 0, "%ls", L"\u00E9"), 2);
    EXPECT_EQ(ZkFormatW(nullptr, 0, L"%05d", 1), 5);
}

TEST(FormatTruncation, PaddingAndNumbersAreCutToo) {
    char buffer[8];
    EXPECT_EQ(ZkFormat(buffer, sizeof buffer, "[%20d]", 5), 22);
    EXPECT_EQ(std::string(buffer), "[      ");
    EXPECT_EQ(ZkFormat(buffer, sizeof buffer, "%-10s|", "ab"), 11);
    EXPECT_EQ(std::string(buffer), "ab     ");
    EXPECT_EQ(ZkFormat(buffer, 4, "%llu", 123456789ull), 9);
    EXPECT_EQ(std::string(buffer), "123");
}

TEST(FormatTruncation, HugeWidthIsCountedNotWritten) {
    char buffer[16];
    EXPECT_EQ(ZkFormat(buffer, sizeof buffer, "%2000000000d", 1), 2000000000);
    EXPECT_EQ(std::string(buffer), std::string(15, ' '));
    EXPECT_EQ(ZkFormat(buffer, sizeof buffer, "%.2000000000s", "ab"), 2);
}

TEST(FormatTruncation, LengthBeyondIntIsAnError) {
    char buffer[16];
    EXPECT_EQ(ZkFormat(buffer, sizeof buffer, "%2147483647d%d", 1, 2), -1);
    EXPECT_EQ(ZkFormat(buffer, sizeof buffer, "%2147483647dx", 1), -1);
    EXPECT_EQ(buffer[15], '\0');
}

// ---- refused formats ----

TEST(FormatErrors, BadFormatsGiveMinusOneAndATerminatedBuffer) {
    const char* formats[] = {
        "%",
        "abc%",
        "%y",
        "%n",
        "%hn",
        "%5%",
        "%hf",
        "%lp",
        "%Ld",
        "%wd",
        "%zs",
        "%llc",
        "%1$d",
        "%-",
        "%.",
        "%99999999999d",
        "%.99999999999d",
        "%I6d",
        "%hhs",
        "%\xC3\xA9",
    };
    for (const char* format : formats) {
        char buffer[32];
        std::memset(buffer, '#', sizeof buffer);
        EXPECT_EQ(ZkFormat(buffer, sizeof buffer, format, 1, 2, 3), -1) << format;
        EXPECT_NE(std::memchr(buffer, 0, sizeof buffer), nullptr) << format;
    }
}

TEST(FormatErrors, TextBeforeABadConversionIsKept) {
    char buffer[32];
    EXPECT_EQ(ZkFormat(buffer, sizeof buffer, "value %d then %y", 7), -1);
    EXPECT_EQ(std::string(buffer), "value 7 then ");
    wchar_t wide[32];
    EXPECT_EQ(ZkFormatW(wide, 32, L"w%"), -1);
    EXPECT_EQ(std::wstring(wide), L"w");
}

TEST(FormatErrors, MissingBufferOrFormatIsRefused) {
    char buffer[4] = {'#', '#', '#', '#'};
    EXPECT_EQ(ZkFormat(nullptr, 10, "x"), -1);
    EXPECT_EQ(ZkFormat(buffer, sizeof buffer, nullptr), -1);
    EXPECT_EQ(ZkFormatW(nullptr, 10, L"x"), -1);
}

} // namespace
