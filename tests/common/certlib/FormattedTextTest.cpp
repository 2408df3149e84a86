// The logger's message buffer: texts of up to 255 characters stay inside it, longer ones go to
// the heap whole.
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "Common/CertLib/Log/FormattedText.h"

namespace {

using zk_log_internal::NarrowText;
using zk_log_internal::WideText;

struct Seen {
    std::wstring text;
    bool onHeap;
};

Seen FormatWide(const wchar_t* format, ...) {
    va_list args;
    va_start(args, format);
    const WideText text(format, args);
    va_end(args);
    return {text.c_str(), text.IsOnHeap()};
}

Seen FormatNarrow(const char* format, ...) {
    va_list args;
    va_start(args, format);
    const NarrowText text(format, args);
    va_end(args);
    const std::string narrow = text.c_str();
    return {std::wstring(narrow.begin(), narrow.end()), text.IsOnHeap()};
}

TEST(FormattedText, KeepsUpTo255CharactersInsideAndLongerOnTheHeapWhole) {
    const struct {
        size_t length;
        bool onHeap;
    } cases[] = {{0, false},  {1, false},  {254, false}, {255, false},
                 {256, true}, {300, true}, {5000, true}};
    for (const auto& c : cases) {
        const std::wstring wide(c.length, L'w');
        const Seen seenWide = FormatWide(L"%ls", wide.c_str());
        EXPECT_EQ(seenWide.text, wide) << c.length;
        EXPECT_EQ(seenWide.onHeap, c.onHeap) << c.length;

        const std::string narrow(c.length, 'n');
        const Seen seenNarrow = FormatNarrow("%s", narrow.c_str());
        EXPECT_EQ(seenNarrow.text, std::wstring(c.length, L'n')) << c.length;
        EXPECT_EQ(seenNarrow.onHeap, c.onHeap) << c.length;
    }
}

TEST(FormattedText, ArgumentsSurviveTheSecondPass) {
    const std::wstring filler(250, L'.');
    const Seen seen =
        FormatWide(L"%ls %hs %d %08X %ls", filler.c_str(), "narrow", -12, 0xBEEFu, L"end");
    EXPECT_TRUE(seen.onHeap);
    EXPECT_EQ(seen.text, filler + L" narrow -12 0000BEEF end");
}

TEST(FormattedText, ABadOrMissingFormatGivesTheEmptyText) {
    EXPECT_EQ(FormatWide(nullptr).text, L"");
    EXPECT_EQ(FormatNarrow(nullptr).text, L"");
    EXPECT_EQ(FormatWide(L"%").text, L"");
}

} // namespace
