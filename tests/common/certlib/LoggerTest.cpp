// The delivering library logger: sink, filter and error sink, assertion records, formats.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Common/CertLib/Log/Logger.h"

namespace {

struct Delivered {
    int level; // -1 for the error sink
    std::wstring text;
    bool operator==(const Delivered& other) const {
        return level == other.level && text == other.text;
    }
};

std::ostream& operator<<(std::ostream& out, const Delivered& d) {
    return out << "{" << d.level << ", \"" << std::string(d.text.begin(), d.text.end()) << "\"}";
}

// Records what a logger delivers and how often its filter is asked.
class LoggerTest : public ::testing::Test {
protected:
    LogSink Sink() {
        return [this](int level, const wchar_t* text) { delivered.push_back({level, text}); };
    }
    ErrorSink Errors() {
        return [this](const wchar_t* text) { delivered.push_back({-1, text}); };
    }
    LevelFilter Refusing(int refusedLevel) {
        return [this, refusedLevel](int level) {
            filterCalls.push_back(level);
            return level != refusedLevel;
        };
    }

    std::vector<Delivered> delivered;
    std::vector<int> filterCalls;
};

TEST_F(LoggerTest, SinkReceivesMessagesWithTheirLevel) {
    Logger logger(Sink(), nullptr, nullptr);
    logger.LogW(3, L"%hs: Failed CreateFileW[%ls] Error[%08X]", "CertLib::IsMicrosoftSigned",
                L"C:\\pkg.msi", 0x80090008u);
    logger.WriteW(6, L"%d of %lu", -4, 7u);
    logger.LogA(2, "%s and %S", "narrow", L"wide");
    EXPECT_EQ(
        delivered,
        (std::vector<Delivered>{
            {3, L"CertLib::IsMicrosoftSigned: Failed CreateFileW[C:\\pkg.msi] Error[80090008]"},
            {6, L"-4 of 7"},
            {2, L"narrow and wide"}}));
}

TEST_F(LoggerTest, ErrorsGoToTheSinkAtLevelOneWithoutAnErrorSink) {
    Logger logger(Sink(), nullptr, nullptr);
    logger.ErrorW(L"%hs: wide %d", "A::B", 1);
    logger.ErrorA("%s: narrow %d", "C::D", 2);
    EXPECT_EQ(delivered, (std::vector<Delivered>{{1, L"A::B: wide 1"}, {1, L"C::D: narrow 2"}}));
}

TEST_F(LoggerTest, ErrorsGoToTheErrorSinkWhenThereIsOne) {
    Logger logger(Sink(), nullptr, Errors());
    logger.ErrorW(L"wide %ls", L"error");
    logger.ErrorA("narrow %s", "error");
    logger.LogW(4, L"levelled");
    EXPECT_EQ(delivered, (std::vector<Delivered>{
                             {-1, L"wide error"}, {-1, L"narrow error"}, {4, L"levelled"}}));
}

TEST_F(LoggerTest, FilterDropsARefusedLevelButNotErrors) {
    Logger logger(Sink(), Refusing(3), Errors());
    logger.LogW(3, L"dropped");
    logger.LogA(3, "dropped too");
    logger.LogW(2, L"kept");
    logger.ErrorW(L"error %d", 3);
    EXPECT_EQ(delivered, (std::vector<Delivered>{{2, L"kept"}, {-1, L"error 3"}}));
    EXPECT_FALSE(logger.IsLevelEnabled(3));
    EXPECT_TRUE(logger.IsLevelEnabled(4));
}

TEST_F(LoggerTest, NarrowMessagesPassTheFilterTwice) {
    Logger logger(Sink(), Refusing(5), nullptr);
    logger.LogA(2, "narrow %d", 1);
    EXPECT_EQ(filterCalls, (std::vector<int>{2, 2}));
    filterCalls.clear();
    logger.LogW(2, L"wide %d", 1);
    EXPECT_EQ(filterCalls, (std::vector<int>{2}));
    EXPECT_EQ(delivered, (std::vector<Delivered>{{2, L"narrow 1"}, {2, L"wide 1"}}));
}

TEST_F(LoggerTest, AnAssertionRecordIsTheHeaderThenTheMessage) {
    const struct {
        const char* name;
        bool errorSink;
        bool narrow;
        std::vector<Delivered> expected;
    } cases[] = {
        {"wide, error sink",
         true,
         false,
         {{-1, L"Function[CertLib/SignatureQuery:SignatureQuery::Open] Line[412] Assert\n"},
          {-1, L"Failed to open Error[0000001F]"}}},
        {"narrow, error sink",
         true,
         true,
         {{-1, L"Function[CertLib/SignatureQuery:SignatureQuery::Open] Line[412] Assert\n"},
          {-1, L"Failed to open Error[0000001F]"}}},
        {"wide, sink only",
         false,
         false,
         {{1, L"Function[CertLib/SignatureQuery:SignatureQuery::Open] Line[412] Assert\n"},
          {1, L"Failed to open Error[0000001F]"}}},
        {"narrow, sink only",
         false,
         true,
         {{1, L"Function[CertLib/SignatureQuery:SignatureQuery::Open] Line[412] Assert\n"},
          {1, L"Failed to open Error[0000001F]"}}},
    };
    for (const auto& c : cases) {
        delivered.clear();
        Logger logger(Sink(), nullptr, c.errorSink ? Errors() : nullptr);
        if (c.narrow)
            logger.AssertA("SignatureQuery::Open", "CertLib/SignatureQuery", 412,
                           "Failed to open Error[%08X]", 31u);
        else
            logger.AssertW("SignatureQuery::Open", "CertLib/SignatureQuery", 412,
                           L"Failed to open Error[%08X]", 31u);
        EXPECT_EQ(delivered, c.expected) << c.name;
    }
}

TEST_F(LoggerTest, ALongMessageArrivesWhole) {
    Logger logger(Sink(), nullptr, Errors());
    const std::wstring wide(300, L'w');
    const std::string narrow(300, 'n');
    logger.LogW(2, L"%ls", wide.c_str());
    logger.LogA(2, "%s", narrow.c_str());
    logger.ErrorA("%s!", narrow.c_str());
    ASSERT_EQ(delivered.size(), 3u);
    EXPECT_EQ(delivered[0].text, wide);
    EXPECT_EQ(delivered[1].text, std::wstring(300, L'n'));
    EXPECT_EQ(delivered[2].text, std::wstring(300, L'n') + L"!");
}

TEST_F(LoggerTest, EmptyTextsAreNotPassedOn) {
    Logger logger(Sink(), nullptr, nullptr);
    logger.LogW(2, L"");
    logger.LogW(2, L"%ls", L"");
    logger.LogA(2, "%s", "");
    logger.ErrorW(L"");
    EXPECT_TRUE(delivered.empty());
}

TEST_F(LoggerTest, NothingIsDeliveredWithoutASink) {
    Logger logger(nullptr, Refusing(9), nullptr);
    logger.LogW(2, L"lost");
    logger.ErrorW(L"lost");
    EXPECT_TRUE(delivered.empty());
    // The filter is not asked either: there is nowhere to deliver to.
    EXPECT_TRUE(filterCalls.empty());
}

TEST_F(LoggerTest, IsEnabledWhenAnyCallbackIsSet) {
    EXPECT_FALSE(Logger(nullptr, nullptr, nullptr).IsEnabled());
    EXPECT_TRUE(Logger(Sink(), nullptr, nullptr).IsEnabled());
    EXPECT_TRUE(Logger(nullptr, Refusing(1), nullptr).IsEnabled());
    EXPECT_TRUE(Logger(nullptr, nullptr, Errors()).IsEnabled());
}

TEST_F(LoggerTest, IsLevelEnabledAsksTheFilterElseLooksForASink) {
    EXPECT_TRUE(Logger(Sink(), nullptr, nullptr).IsLevelEnabled(6));
    EXPECT_FALSE(Logger(nullptr, nullptr, Errors()).IsLevelEnabled(6));
    EXPECT_FALSE(Logger(Sink(), Refusing(6), nullptr).IsLevelEnabled(6));
    EXPECT_TRUE(Logger(nullptr, Refusing(6), nullptr).IsLevelEnabled(1));
}

TEST_F(LoggerTest, SetCallbacksWithNothingChangesNothing) {
    Logger logger(Sink(), nullptr, nullptr);
    logger.SetCallbacks(nullptr, nullptr, nullptr);
    EXPECT_TRUE(logger.IsEnabled());
    logger.LogW(2, L"still here");
    EXPECT_EQ(delivered, (std::vector<Delivered>{{2, L"still here"}}));

    Logger disabled(nullptr, nullptr, nullptr);
    disabled.SetCallbacks(nullptr, nullptr, nullptr);
    EXPECT_FALSE(disabled.IsEnabled());
}

TEST_F(LoggerTest, SetCallbacksReplacesAllThreeAndEnables) {
    Logger logger(nullptr, nullptr, nullptr);
    logger.SetCallbacks(Sink(), nullptr, Errors());
    EXPECT_TRUE(logger.IsEnabled());
    logger.ErrorW(L"to the error sink");
    // Replacing drops the error sink that is not given again.
    logger.SetSinkAndFilter(Sink(), Refusing(4));
    logger.ErrorW(L"to the sink");
    logger.LogW(4, L"filtered");
    EXPECT_EQ(delivered, (std::vector<Delivered>{{-1, L"to the error sink"}, {1, L"to the sink"}}));
    ASSERT_NE(logger.GetSink(), nullptr);
}

} // namespace
