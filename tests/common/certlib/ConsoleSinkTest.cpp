// The console sink's "Log[...]" lines, on a byte stream and on a wide one.
#include <cstdio>
#include <cwchar>
#include <string>

#include <gtest/gtest.h>

#include "Common/CertLib/Log/ConsoleSink.h"
#include "Common/CertLib/Log/Logger.h"

namespace {

std::string ReadAll(FILE* stream) {
    std::rewind(stream);
    std::string text;
    int c;
    while ((c = std::fgetc(stream)) != EOF)
        text += static_cast<char>(c);
    return text;
}

class ConsoleSinkTest : public ::testing::Test {
protected:
    ConsoleSinkTest() : stream(std::tmpfile()) {}
    ~ConsoleSinkTest() override {
        if (stream != nullptr)
            std::fclose(stream);
    }
    FILE* stream;
};

TEST_F(ConsoleSinkTest, WritesEachMessageInBracketsOnALineWithoutTheLevel) {
    ASSERT_NE(stream, nullptr);
    const LogSink sink = MakeConsoleSink(stream);
    sink(1, L"ZkUtil::ZkLoadLibrary: Failed LoadLibrary[C:\\Windows\\System32\\wintrust.dll]");
    sink(6, L"second");
    EXPECT_EQ(
        ReadAll(stream),
        "Log[ZkUtil::ZkLoadLibrary: Failed LoadLibrary[C:\\Windows\\System32\\wintrust.dll]]\n"
        "Log[second]\n");
}

// The loader's use: a Logger with only this sink, reporting through ErrorW.
TEST_F(ConsoleSinkTest, CarriesALoggersErrorsWhole) {
    ASSERT_NE(stream, nullptr);
    Logger logger(MakeConsoleSink(stream), nullptr, nullptr);
    const std::wstring longName(280, L'x');
    logger.ErrorW(L"%hs: Failed to SHGetFolderPath[%d, %ls] Error[%08X]\n", "ZkUtil::ZkLoadLibrary",
                  37, longName.c_str(), 2u);
    EXPECT_EQ(ReadAll(stream), "Log[ZkUtil::ZkLoadLibrary: Failed to SHGetFolderPath[37, " +
                                   std::string(280, 'x') + "] Error[00000002]\n]\n");
}

TEST_F(ConsoleSinkTest, KeepsAStreamsOrientation) {
    ASSERT_NE(stream, nullptr);
    const LogSink sink = MakeConsoleSink(stream);
    sink(1, L"on a byte stream");
    EXPECT_LT(std::fwide(stream, 0), 0);
    EXPECT_EQ(ReadAll(stream), "Log[on a byte stream]\n");

    FILE* wide = std::tmpfile();
    ASSERT_NE(wide, nullptr);
    ASSERT_GT(std::fwide(wide, 1), 0);
    MakeConsoleSink(wide)(1, L"on a wide stream");
    EXPECT_GT(std::fwide(wide, 0), 0);
    std::fflush(wide);
    std::rewind(wide);
    std::wstring text;
    wint_t c;
    while ((c = std::fgetwc(wide)) != WEOF)
        text += static_cast<wchar_t>(c);
    std::fclose(wide);
    EXPECT_EQ(text, L"Log[on a wide stream]\n");
}

} // namespace
