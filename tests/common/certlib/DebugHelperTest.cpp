// The process-wide door to the library logger and the shared do-nothing logger.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Common/CertLib/Log/DebugHelper.h"
#include "Common/CertLib/Log/DummyLogger.h"
#include "Common/CertLib/Log/Logger.h"

namespace {

// Restores the process-wide logger whatever a test installed.
class DebugHelperTest : public ::testing::Test {
protected:
    ~DebugHelperTest() override { g_debugHelper.SetLogger(nullptr); }
};

// Records which entries reach it, and may say that it is disabled.
class SpyLogger : public DummyLogger {
public:
    explicit SpyLogger(bool enabled) : enabled_(enabled) {}
    bool IsEnabled() override {
        calls.push_back("IsEnabled");
        return enabled_;
    }
    void LogVA(int level, const char* format, va_list) override {
        calls.push_back("LogVA " + std::to_string(level) + " " + format);
    }
    void LogVW(int level, const wchar_t*, va_list args) override {
        calls.push_back("LogVW " + std::to_string(level) + " " + std::to_string(va_arg(args, int)));
    }
    void ErrorVA(const char* format, va_list) override {
        calls.push_back(std::string("ErrorVA ") + format);
    }
    void ErrorVW(const wchar_t*, va_list args) override {
        calls.push_back("ErrorVW " + std::to_string(va_arg(args, int)));
    }
    void AssertVA(const char* function, const char* file, uint32_t line, const char*,
                  va_list) override {
        calls.push_back(std::string("AssertVA ") + function + " " + file + " " +
                        std::to_string(line));
    }
    void AssertVW(const char* function, const char* file, uint32_t line, const wchar_t*,
                  va_list args) override {
        calls.push_back(std::string("AssertVW ") + function + " " + file + " " +
                        std::to_string(line) + " " + std::to_string(va_arg(args, int)));
    }

    std::vector<std::string> calls;

private:
    bool enabled_;
};

void CallEveryEntry(DebugHelper& helper) {
    helper.LogA(1, "narrow");
    helper.LogW(2, L"%d", 20);
    helper.ErrorA("error");
    helper.ErrorW(L"%d", 30);
    helper.AssertA("F::A", "CertLib/X", 7, "assert");
    helper.AssertW("F::W", "CertLib/Y", 8, L"%d", 40);
}

TEST_F(DebugHelperTest, StartsWithTheSharedDummyLoggerAndNoHooks) {
    EXPECT_EQ(g_debugHelper.GetLogger(), SharedDummyLogger());
    const DebugHooks& hooks = g_debugHelper.Hooks();
    EXPECT_EQ(hooks.clock, nullptr);
    EXPECT_EQ(hooks.ticksToMilliseconds, nullptr);
    EXPECT_EQ(hooks.recordDuration, nullptr);
    EXPECT_EQ(hooks.countFailure, nullptr);
}

TEST_F(DebugHelperTest, SetLoggerNullInstallsTheSameSharedDummyLogger) {
    Logger logger([](int, const wchar_t*) {}, nullptr, nullptr);
    g_debugHelper.SetLogger(&logger);
    EXPECT_EQ(g_debugHelper.GetLogger(), &logger);
    g_debugHelper.SetLogger(nullptr);
    ILogger* first = g_debugHelper.GetLogger();
    g_debugHelper.SetLogger(nullptr);
    EXPECT_EQ(g_debugHelper.GetLogger(), first);
    EXPECT_EQ(first, SharedDummyLogger());
}

TEST_F(DebugHelperTest, EveryEntryForwardsItsArgumentsWhenTheLoggerIsEnabled) {
    SpyLogger spy(true);
    g_debugHelper.SetLogger(&spy);
    CallEveryEntry(g_debugHelper);
    EXPECT_EQ(spy.calls,
              (std::vector<std::string>{"IsEnabled", "LogVA 1 narrow", "IsEnabled", "LogVW 2 20",
                                        "IsEnabled", "ErrorVA error", "IsEnabled", "ErrorVW 30",
                                        "IsEnabled", "AssertVA F::A CertLib/X 7", "IsEnabled",
                                        "AssertVW F::W CertLib/Y 8 40"}));
}

TEST_F(DebugHelperTest, NoEntryGoesFurtherThanIsEnabledWhenTheLoggerIsDisabled) {
    SpyLogger spy(false);
    g_debugHelper.SetLogger(&spy);
    CallEveryEntry(g_debugHelper);
    EXPECT_EQ(spy.calls, std::vector<std::string>(6, "IsEnabled"));
}

TEST_F(DebugHelperTest, ReachesAnInstalledLoggersSink) {
    std::vector<std::wstring> texts;
    Logger logger(
        [&texts](int level, const wchar_t* text) {
            texts.push_back(std::to_wstring(level) + L" " + text);
        },
        nullptr, nullptr);
    g_debugHelper.SetLogger(&logger);
    g_debugHelper.LogW(4, L"%hs: File[%ls]", "ZkUtil::Check", L"C:\\a.cat");
    g_debugHelper.AssertW("CertLib::OpenLibrary", "CertLib/CertLib", 90,
                          L"Failed to locate Wintrust.dll Error[%08X]", 126u);
    EXPECT_EQ(texts, (std::vector<std::wstring>{
                         L"4 ZkUtil::Check: File[C:\\a.cat]",
                         L"1 Function[CertLib/CertLib:CertLib::OpenLibrary] Line[90] Assert\n",
                         L"1 Failed to locate Wintrust.dll Error[0000007E]"}));
}

// The default logger must not format: an argument that would crash if read proves it.
TEST_F(DebugHelperTest, TheDefaultLoggerFormatsNothing) {
    const wchar_t* unreadable = reinterpret_cast<const wchar_t*>(alignof(wchar_t));
    const char* unreadableNarrow = reinterpret_cast<const char*>(1);
    g_debugHelper.LogW(1, L"%ls", unreadable);
    g_debugHelper.LogA(1, "%s", unreadableNarrow);
    g_debugHelper.ErrorW(L"%ls", unreadable);
    g_debugHelper.ErrorA("%s", unreadableNarrow);
    g_debugHelper.AssertW("F", "M", 1, L"%ls", unreadable);
    g_debugHelper.AssertA("F", "M", 1, "%s", unreadableNarrow);
    SharedDummyLogger()->AssertW("F", "M", 1, L"%ls", unreadable);
    EXPECT_EQ(g_debugHelper.GetLogger(), SharedDummyLogger());
}

TEST(DummyLogger, AnswersWithoutDeliveringAnything) {
    DummyLogger* dummy = SharedDummyLogger();
    ASSERT_EQ(dummy, SharedDummyLogger());
    EXPECT_TRUE(dummy->IsEnabled());
    for (int level : {0, 1, 2, 3, 4, 6, 32, -1})
        EXPECT_FALSE(dummy->IsLevelEnabled(level)) << level;
    const LogSink sink = dummy->GetSink();
    ASSERT_NE(sink, nullptr);
    sink(1, L"goes nowhere");
    // Installing callbacks does not turn it into a delivering logger.
    bool delivered = false;
    dummy->SetCallbacks([&delivered](int, const wchar_t*) { delivered = true; }, nullptr, nullptr);
    dummy->LogW(1, L"x");
    EXPECT_FALSE(delivered);
    EXPECT_FALSE(dummy->IsLevelEnabled(1));
}

} // namespace
