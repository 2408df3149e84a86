// The log's hypervisor sink: one "log" record per message, on a channel of its own, cut at 256
// bytes.
#include <cstdarg>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "launcher/guest/MessageChannel.h"
#include "launcher/log/HypervisorSink.h"
#include "launcher/log/LauncherLog.h"
#include "launcher/log/LogCallbacks.h"
#include "tests/launcher/guest/ScriptedHypervisor.h"

namespace zktest {
namespace {

void WriteRecord(const LauncherLogger* logger, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    _LogWriteToHypervisor(logger, format, arguments);
    va_end(arguments);
}

class HypervisorSinkTest : public ::testing::Test {
protected:
    HypervisorSinkTest()
        : logger{MakeLogCallbacks(), 64, LOG_TO_HYPERVISOR, "ZKLAUNCHER", nullptr} {}

    LauncherLogger logger;
    ScriptedHypervisor hypervisor;
    HypervisorInstalled installed{hypervisor};
};

TEST_F(HypervisorSinkTest, RecordIsCutAt256BytesWithItsNulLast) {
    const std::string prefix = "log ZKLAUNCHER: "; // 16 characters before the message
    struct Case {
        const char* name;
        std::string message;
        std::string sent;
    };
    const std::string fits(255 - prefix.size(), 'f');
    const std::string oneMore(256 - prefix.size(), 'm');
    const std::string longMessage = std::string(300, 'L') + "\n";
    const std::vector<Case> cases = {
        {"short, without its NUL", "AUDIT: main : hello\n", prefix + "AUDIT: main : hello\n"},
        {"255 characters, without a NUL", fits, prefix + fits},
        {"256 characters: 255 and the NUL", oneMore, prefix + oneMore.substr(0, 239) + '\0'},
        {"a long message, cut with it", longMessage, prefix + longMessage.substr(0, 239) + '\0'},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        hypervisor.calls.clear();
        hypervisor.Then(Opened(4, 0x41, 0x42)).Then(SizeAccepted(true)).Then(Ok()).Then(Ok());
        WriteRecord(&logger, "%s", c.message.c_str());
        ASSERT_EQ(hypervisor.calls.size(), 4u);
        EXPECT_EQ(hypervisor.calls[0].in.bx, RPCI_PROTOCOL | 0x80000000u);
        EXPECT_EQ(hypervisor.calls[1].SubCommand(), MSG_SEND_SIZE);
        EXPECT_EQ(hypervisor.calls[1].in.bx, c.sent.size());
        EXPECT_EQ(hypervisor.calls[2].call, PortCall::StreamOut);
        EXPECT_EQ(hypervisor.calls[2].streamed, c.sent);
        EXPECT_EQ(hypervisor.calls[3].SubCommand(), MSG_CLOSE);
        EXPECT_EQ(hypervisor.calls[3].DxHigh(), 4);
        EXPECT_LE(c.sent.size(), 256u);
    }
}

TEST_F(HypervisorSinkTest, FormatsTheMessageWithItsArguments) {
    hypervisor.Then(Opened(4, 0x41, 0x42)).Then(SizeAccepted(true)).Then(Ok()).Then(Ok());
    WriteRecord(&logger, "ERROR: DownloadFile : failed, ns = 0x%08x\n", 0x2EFDu);
    ASSERT_EQ(hypervisor.calls.size(), 4u);
    EXPECT_EQ(hypervisor.calls[2].streamed,
              "log ZKLAUNCHER: ERROR: DownloadFile : failed, ns = 0x00002efd\n");
}

TEST_F(HypervisorSinkTest, EmptyMessageSendsNothing) {
    WriteRecord(&logger, "%s", "");
    EXPECT_TRUE(hypervisor.calls.empty());
}

TEST_F(HypervisorSinkTest, ChannelTroubleLosesOnlyThatRecord) {
    struct Case {
        const char* name;
        std::vector<Answer> answers;
        std::vector<uint16_t> subCommands; // of the low-bandwidth calls, in order
    };
    const std::vector<Case> cases = {
        {"open refused twice", {Refused(), Refused()}, {MSG_OPEN, MSG_OPEN}},
        {"send refused, still closed",
         {Opened(4, 0x41, 0x42), Refused(), Ok()},
         {MSG_OPEN, MSG_SEND_SIZE, MSG_CLOSE}},
        {"low bandwidth",
         {Opened(4, 0x41, 0x42), SizeAccepted(false), Ok(), Ok(), Ok()},
         {MSG_OPEN, MSG_SEND_SIZE, MSG_SEND_PAYLOAD, MSG_SEND_PAYLOAD, MSG_CLOSE}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        hypervisor.calls.clear();
        for (const Answer& answer : c.answers)
            hypervisor.Then(answer);
        // A one-letter name keeps the record short: "log Z: x" takes two payload steps.
        LauncherLogger shortName = logger;
        shortName.name = "Z";
        WriteRecord(&shortName, "%s", "x");
        std::vector<uint16_t> subCommands;
        for (const RecordedCall& call : hypervisor.calls)
            subCommands.push_back(call.SubCommand());
        EXPECT_EQ(subCommands, c.subCommands);
        EXPECT_TRUE(hypervisor.ScriptUsedUp());
    }
}

} // namespace
} // namespace zktest
