// The message channel's register protocol, against a scripted hypervisor.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "launcher/guest/Backdoor.h"
#include "launcher/guest/MessageChannel.h"
#include "tests/launcher/guest/ScriptedHypervisor.h"

namespace zktest {
namespace {

constexpr uint16_t ID = 7;
constexpr uint32_t COOKIE1 = 0x1234ABCD;
constexpr uint32_t COOKIE2 = 0x8765FEDC;

// One expected backdoor call: a low-bandwidth step with its sub-command and BX, or a transfer.
struct Expected {
    PortCall call;
    uint16_t subCommand = 0;
    uint64_t bx = 0;
};

Expected StepOf(uint16_t subCommand, uint64_t bx) {
    return {PortCall::Exchange, subCommand, bx};
}
Expected TransferOut() {
    return {PortCall::StreamOut, 0, MSG_HIGH_BANDWIDTH_COMMAND};
}
Expected TransferIn() {
    return {PortCall::StreamIn, 0, MSG_HIGH_BANDWIDTH_COMMAND};
}

uint64_t Word(const std::string& bytes) {
    uint64_t word = 0;
    for (size_t i = 0; i < bytes.size(); ++i)
        word |= uint64_t{static_cast<uint8_t>(bytes[i])} << (8 * i);
    return word;
}

class MessageChannelTest : public ::testing::Test {
protected:
    void SetUp() override {
        CountingHeap::Reset();
        callbacks = CountingHeap::Callbacks();
    }

    // Gives back a receive buffer the channel allocated; the close's answer does not matter here.
    void TearDown() override { MessageCloseInPlace(&channel); }

    void OpenInPlace(char* buffer = nullptr, uint64_t size = 0) {
        hypervisor.Then(Opened(ID, COOKIE1, COOKIE2));
        ASSERT_TRUE(MessageOpenInPlace(RPCI_PROTOCOL, &channel, buffer, size, &callbacks));
        hypervisor.calls.clear();
    }

    void Script(const std::vector<Answer>& answers) {
        for (const Answer& answer : answers)
            hypervisor.Then(answer);
    }

    // Every call was addressed to the channel as the protocol says, in the expected order.
    void ExpectCalls(const std::vector<Expected>& expected) {
        ASSERT_EQ(hypervisor.calls.size(), expected.size());
        for (size_t i = 0; i < expected.size(); ++i) {
            SCOPED_TRACE("call " + std::to_string(i));
            const RecordedCall& call = hypervisor.calls[i];
            const GuestRegisters& in = call.in;
            EXPECT_EQ(call.call, expected[i].call);
            EXPECT_EQ(in.ax, BACKDOOR_MAGIC);
            EXPECT_EQ(in.bx, expected[i].bx);
            EXPECT_EQ(call.DxHigh(), ID);
            if (call.call == PortCall::Exchange) {
                EXPECT_EQ(in.cx & 0xFFFF, BACKDOOR_CMD_MESSAGE);
                EXPECT_EQ(call.SubCommand(), expected[i].subCommand);
                EXPECT_EQ(in.dx & 0xFFFF, BACKDOOR_PORT_LOW_BANDWIDTH);
                EXPECT_EQ(in.si, COOKIE1);
                EXPECT_EQ(in.di, COOKIE2);
            } else {
                EXPECT_EQ(in.dx & 0xFFFF, BACKDOOR_PORT_HIGH_BANDWIDTH);
                // Each direction carries the cookies in the two registers the address leaves.
                if (call.call == PortCall::StreamOut) {
                    EXPECT_EQ(in.di, COOKIE2);
                    EXPECT_EQ(in.bp, COOKIE1);
                } else {
                    EXPECT_EQ(in.si, COOKIE1);
                    EXPECT_EQ(in.bp, COOKIE2);
                }
            }
        }
    }

    ScriptedHypervisor hypervisor;
    HypervisorInstalled installed{hypervisor};
    PlatformCallbacks callbacks{};
    MessageChannel channel{};
};

struct OpenCase {
    const char* name;
    std::vector<Answer> answers;
    bool opens;
    size_t tries;
    uint16_t id;
    uint32_t cookie1;
    uint32_t cookie2;
};

TEST_F(MessageChannelTest, OpenAsksForCookiesFirstThenTriesOnceMorePlain) {
    const std::vector<OpenCase> cases = {
        {"first try", {Opened(5, 0xA1, 0xB1), Opened(6, 0xA2, 0xB2)}, true, 1, 5, 0xA1, 0xB1},
        {"second try", {Refused(), Opened(6, 0xA2, 0xB2)}, true, 2, 6, 0xA2, 0xB2},
        {"a checkpoint is no open", {Checkpoint(), Opened(6, 0xA2, 0xB2)}, true, 2, 6, 0xA2, 0xB2},
        {"no third try", {Refused(), Refused(), Opened(9, 0xA3, 0xB3)}, false, 2, 0, 0, 0},
    };
    for (const OpenCase& c : cases) {
        for (bool allocating : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (allocating ? ", allocating" : ", in place"));
            ScriptedHypervisor script;
            HypervisorInstalled scripted(script);
            for (const Answer& answer : c.answers)
                script.Then(answer);
            CountingHeap::Reset();
            MessageChannel inPlace{};
            MessageChannel* opened = nullptr;
            if (allocating)
                opened = MessageOpen(RPCI_PROTOCOL, &callbacks);
            else if (MessageOpenInPlace(RPCI_PROTOCOL, &inPlace, nullptr, 0, &callbacks))
                opened = &inPlace;

            ASSERT_EQ(script.calls.size(), c.tries);
            for (size_t i = 0; i < c.tries; ++i) {
                const GuestRegisters& in = script.calls[i].in;
                EXPECT_EQ(in.ax, BACKDOOR_MAGIC);
                EXPECT_EQ(in.cx, uint64_t{BACKDOOR_CMD_MESSAGE} | (uint64_t{MSG_OPEN} << 16));
                EXPECT_EQ(in.dx & 0xFFFF, BACKDOOR_PORT_LOW_BANDWIDTH);
                EXPECT_EQ(in.bx, i == 0 ? (RPCI_PROTOCOL | 0x80000000u) : RPCI_PROTOCOL);
            }
            if (!c.opens) {
                EXPECT_EQ(opened, nullptr);
                EXPECT_EQ(CountingHeap::live, 0); // the allocating form gave its record back
                continue;
            }
            ASSERT_NE(opened, nullptr);
            EXPECT_EQ(opened->id, c.id);
            EXPECT_EQ(opened->cookie1, c.cookie1);
            EXPECT_EQ(opened->cookie2, c.cookie2);
            EXPECT_EQ(opened->buffer, nullptr);
            EXPECT_EQ(opened->bufferSize, 0u);
            EXPECT_FALSE(opened->callersBuffer);
            if (allocating) {
                EXPECT_EQ(CountingHeap::sizes, std::vector<size_t>{sizeof(MessageChannel)});
                script.Then(Ok());
                EXPECT_TRUE(MessageClose(opened));
                EXPECT_EQ(CountingHeap::live, 0);
            }
        }
    }
}

TEST_F(MessageChannelTest, OpenWithoutMemoryForTheRecordCallsNothing) {
    CountingHeap::failFrom = 0;
    EXPECT_EQ(MessageOpen(RPCI_PROTOCOL, &callbacks), nullptr);
    EXPECT_TRUE(hypervisor.calls.empty());
}

TEST_F(MessageChannelTest, LowBandwidthSendPacksFourBytesAStepWithZeroHighBytes) {
    struct Case {
        std::string message;
        std::vector<uint64_t> words;
    };
    const std::vector<Case> cases = {
        {"", {}},
        {"a", {0x61}},
        {"abcd", {0x64636261}},
        {"abcdef", {0x64636261, 0x6665}},
        {std::string("\xFF\x01\x00\x80\x7F", 5), {0x800001FF, 0x7F}},
        {"abcdefgh", {0x64636261, 0x68676665}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("message of " + std::to_string(c.message.size()) + " bytes");
        OpenInPlace();
        hypervisor.Then(SizeAccepted(false));
        std::vector<Expected> expected = {StepOf(MSG_SEND_SIZE, c.message.size())};
        for (uint64_t word : c.words) {
            hypervisor.Then(Ok());
            expected.push_back(StepOf(MSG_SEND_PAYLOAD, word));
        }
        EXPECT_TRUE(MessageSend(&channel, c.message.data(), c.message.size()));
        ExpectCalls(expected);
    }
}

TEST_F(MessageChannelTest, HighBandwidthSendMovesTheWholeMessageInOneTransfer) {
    OpenInPlace();
    std::string message(300, '\0');
    for (size_t i = 0; i < message.size(); ++i)
        message[i] = static_cast<char>(i * 7);
    Script({SizeAccepted(true), Ok()});
    EXPECT_TRUE(MessageSend(&channel, message.data(), message.size()));
    ExpectCalls({StepOf(MSG_SEND_SIZE, 300), TransferOut()});
    ASSERT_EQ(hypervisor.calls.size(), 2u);
    EXPECT_EQ(hypervisor.calls[1].in.cx, 300u);
    EXPECT_EQ(hypervisor.calls[1].in.si, reinterpret_cast<uintptr_t>(message.data()));
    EXPECT_EQ(hypervisor.calls[1].streamed, message);

    // Nothing to transfer: the size step is all.
    hypervisor.calls.clear();
    hypervisor.Then(SizeAccepted(true));
    EXPECT_TRUE(MessageSend(&channel, "", 0));
    ExpectCalls({StepOf(MSG_SEND_SIZE, 0)});
}

struct ExchangeCase {
    const char* name;
    std::vector<Answer> answers;
    bool succeeds;
    std::vector<Expected> calls;
};

TEST_F(MessageChannelTest, SendRestartsFromItsSizeStepAfterACheckpointAndFailsOtherwise) {
    const std::string message = "abcdefghijkl";
    const uint64_t abcd = Word("abcd"), efgh = Word("efgh"), ijkl = Word("ijkl");
    const std::vector<ExchangeCase> cases = {
        {"checkpoint at the third payload step",
         {SizeAccepted(false), Ok(), Ok(), Checkpoint(), SizeAccepted(false), Ok(), Ok(), Ok()},
         true,
         {StepOf(MSG_SEND_SIZE, 12), StepOf(MSG_SEND_PAYLOAD, abcd), StepOf(MSG_SEND_PAYLOAD, efgh),
          StepOf(MSG_SEND_PAYLOAD, ijkl), StepOf(MSG_SEND_SIZE, 12), StepOf(MSG_SEND_PAYLOAD, abcd),
          StepOf(MSG_SEND_PAYLOAD, efgh), StepOf(MSG_SEND_PAYLOAD, ijkl)}},
        {"checkpoint of the transfer",
         {SizeAccepted(true), Checkpoint(), SizeAccepted(true), Ok()},
         true,
         {StepOf(MSG_SEND_SIZE, 12), TransferOut(), StepOf(MSG_SEND_SIZE, 12), TransferOut()}},
        {"the restart may go low-bandwidth",
         {SizeAccepted(true), Checkpoint(), SizeAccepted(false), Ok(), Ok(), Ok()},
         true,
         {StepOf(MSG_SEND_SIZE, 12), TransferOut(), StepOf(MSG_SEND_SIZE, 12),
          StepOf(MSG_SEND_PAYLOAD, abcd), StepOf(MSG_SEND_PAYLOAD, efgh),
          StepOf(MSG_SEND_PAYLOAD, ijkl)}},
        {"size refused", {Refused()}, false, {StepOf(MSG_SEND_SIZE, 12)}},
        {"checkpoint at the size step", {Checkpoint()}, false, {StepOf(MSG_SEND_SIZE, 12)}},
        {"payload refused, no abort",
         {SizeAccepted(false), Ok(), Refused()},
         false,
         {StepOf(MSG_SEND_SIZE, 12), StepOf(MSG_SEND_PAYLOAD, abcd),
          StepOf(MSG_SEND_PAYLOAD, efgh)}},
        {"transfer refused, no abort",
         {SizeAccepted(true), Refused()},
         false,
         {StepOf(MSG_SEND_SIZE, 12), TransferOut()}},
    };
    for (const ExchangeCase& c : cases) {
        SCOPED_TRACE(c.name);
        OpenInPlace();
        Script(c.answers);
        EXPECT_EQ(MessageSend(&channel, message.data(), message.size()), c.succeeds);
        ExpectCalls(c.calls);
        EXPECT_TRUE(hypervisor.ScriptUsedUp());
    }
}

TEST_F(MessageChannelTest, LowBandwidthReceiveTakesFourBytesAStepAndEndsWithANul) {
    OpenInPlace();
    const std::string reply("\xFE\x80"
                            "abc",
                            5);
    Script(
        {ReplyWaiting(5, false), ReplyWord(reply.substr(0, 4)), ReplyWord(reply.substr(4)), Ok()});
    char* received = nullptr;
    uint64_t length = 99;
    ASSERT_TRUE(MessageReceive(&channel, &received, &length));
    ExpectCalls({StepOf(MSG_RECEIVE_SIZE, 0), StepOf(MSG_RECEIVE_PAYLOAD, 1),
                 StepOf(MSG_RECEIVE_PAYLOAD, 1), StepOf(MSG_RECEIVE_STATUS, 1)});
    EXPECT_EQ(length, 5u);
    EXPECT_EQ(received, channel.buffer);
    EXPECT_EQ(std::string(received, 6), reply + '\0');
    EXPECT_EQ(CountingHeap::sizes, std::vector<size_t>{6});
    EXPECT_EQ(channel.bufferSize, 6u);
}

TEST_F(MessageChannelTest, HighBandwidthReceiveFillsTheBufferInOneTransfer) {
    OpenInPlace();
    std::string reply(1000, 'r');
    reply[999] = 'z';
    Script({ReplyWaiting(1000, true), StreamedIn(reply), Ok()});
    char* received = nullptr;
    uint64_t length = 0;
    ASSERT_TRUE(MessageReceive(&channel, &received, &length));
    ExpectCalls({StepOf(MSG_RECEIVE_SIZE, 0), TransferIn(), StepOf(MSG_RECEIVE_STATUS, 1)});
    EXPECT_EQ(hypervisor.calls[1].in.cx, 1000u);
    EXPECT_EQ(hypervisor.calls[1].in.di, reinterpret_cast<uintptr_t>(channel.buffer));
    EXPECT_EQ(length, 1000u);
    EXPECT_EQ(std::string(received, 1000), reply);
    EXPECT_EQ(received[1000], '\0');
}

TEST_F(MessageChannelTest, ReceiveWithNothingWaitingLeavesTheReplyAlone) {
    OpenInPlace();
    hypervisor.Then(Ok());
    char sentinel = 'x';
    char* received = &sentinel;
    uint64_t length = 42;
    ASSERT_TRUE(MessageReceive(&channel, &received, &length));
    ExpectCalls({StepOf(MSG_RECEIVE_SIZE, 0)});
    EXPECT_EQ(length, 0u);
    EXPECT_EQ(received, &sentinel);
    EXPECT_EQ(CountingHeap::allocations, 0);
}

TEST_F(MessageChannelTest, AnnouncedEmptyReplyGetsAOneByteBufferAndTheStatusStep) {
    OpenInPlace();
    Script({ReplyWaiting(0, true), Ok()});
    char* received = nullptr;
    uint64_t length = 42;
    ASSERT_TRUE(MessageReceive(&channel, &received, &length));
    ExpectCalls({StepOf(MSG_RECEIVE_SIZE, 0), StepOf(MSG_RECEIVE_STATUS, 1)});
    EXPECT_EQ(length, 0u);
    ASSERT_NE(received, nullptr);
    EXPECT_EQ(received[0], '\0');
    EXPECT_EQ(CountingHeap::sizes, std::vector<size_t>{1});
}

TEST_F(MessageChannelTest, ReceiveRestartsFromItsSizeStepAfterACheckpoint) {
    struct Case {
        const char* name;
        std::vector<Answer> answers;
        std::string reply;
        std::vector<Expected> calls;
    };
    const Expected size = StepOf(MSG_RECEIVE_SIZE, 0);
    const Expected payload = StepOf(MSG_RECEIVE_PAYLOAD, 1);
    const Expected status = StepOf(MSG_RECEIVE_STATUS, 1);
    const std::vector<Case> cases = {
        {"checkpoint at a payload step",
         {ReplyWaiting(6, false), ReplyWord("abcd"), Checkpoint(), ReplyWaiting(6, false),
          ReplyWord("ABCD"), ReplyWord("EF"), Ok()},
         "ABCDEF",
         {size, payload, payload, size, payload, payload, status}},
        {"checkpoint of the transfer",
         {ReplyWaiting(3, true), Checkpoint(), ReplyWaiting(3, true), StreamedIn("xyz"), Ok()},
         "xyz",
         {size, TransferIn(), size, TransferIn(), status}},
        {"checkpoint at the status step",
         {ReplyWaiting(2, false), ReplyWord("ab"), Checkpoint(), ReplyWaiting(2, false),
          ReplyWord("cd"), Ok()},
         "cd",
         {size, payload, status, size, payload, status}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CountingHeap::Reset();
        OpenInPlace();
        Script(c.answers);
        char* received = nullptr;
        uint64_t length = 0;
        ASSERT_TRUE(MessageReceive(&channel, &received, &length));
        ExpectCalls(c.calls);
        EXPECT_EQ(std::string(received, length), c.reply);
        EXPECT_EQ(received[length], '\0');
        EXPECT_EQ(CountingHeap::allocations, 1); // the restart reuses the buffer
        MessageCloseInPlace(&channel);
    }
}

TEST_F(MessageChannelTest, FailedReceiveAbortsNamingThePayloadOrStatusStep) {
    Answer wrongSizeType = ReplyWaiting(8, false);
    wrongSizeType.dxHigh = 0;
    Answer wrongPayloadType = ReplyWord("abcd");
    wrongPayloadType.dxHigh = MSG_REPLY_SIZE_TYPE;
    const Expected size = StepOf(MSG_RECEIVE_SIZE, 0);
    const Expected payload = StepOf(MSG_RECEIVE_PAYLOAD, 1);
    const Expected status = StepOf(MSG_RECEIVE_STATUS, 1);
    const Expected abortPayload = StepOf(MSG_RECEIVE_PAYLOAD, 0);
    const Expected abortStatus = StepOf(MSG_RECEIVE_STATUS, 0);
    const std::vector<ExchangeCase> cases = {
        {"size refused, no abort", {Refused()}, false, {size}},
        {"size of the wrong type, no abort", {wrongSizeType}, false, {size}},
        {"payload refused",
         {ReplyWaiting(8, false), Refused()},
         false,
         {size, payload, abortPayload}},
        {"payload of the wrong type",
         {ReplyWaiting(8, false), wrongPayloadType},
         false,
         {size, payload, abortPayload}},
        {"transfer refused",
         {ReplyWaiting(8, true), Refused()},
         false,
         {size, TransferIn(), abortPayload}},
        {"status refused after the last payload step",
         {ReplyWaiting(2, false), ReplyWord("ab"), Refused()},
         false,
         {size, payload, status, abortStatus}},
        // The transfer path never counts its bytes down, so its abort names the payload step.
        {"status refused after a transfer",
         {ReplyWaiting(2, true), StreamedIn("ab"), Refused()},
         false,
         {size, TransferIn(), status, abortPayload}},
        {"status refused for an empty reply",
         {ReplyWaiting(0, false), Refused()},
         false,
         {size, status, abortStatus}},
    };
    for (const ExchangeCase& c : cases) {
        SCOPED_TRACE(c.name);
        OpenInPlace();
        Script(c.answers);
        char* received = nullptr;
        uint64_t length = 0;
        EXPECT_FALSE(MessageReceive(&channel, &received, &length));
        ExpectCalls(c.calls);
        MessageCloseInPlace(&channel);
    }
}

TEST_F(MessageChannelTest, CallersBufferTooSmallForTheReplyAndItsNulIsRefusedWithAnAbort) {
    char buffer[16];
    std::memset(buffer, '#', sizeof buffer);
    OpenInPlace(buffer, sizeof buffer);
    EXPECT_TRUE(channel.callersBuffer);
    hypervisor.Then(ReplyWaiting(16, true));
    char* received = nullptr;
    uint64_t length = 0;
    EXPECT_FALSE(MessageReceive(&channel, &received, &length));
    ExpectCalls({StepOf(MSG_RECEIVE_SIZE, 0), StepOf(MSG_RECEIVE_PAYLOAD, 0)});
    EXPECT_EQ(std::string(buffer, sizeof buffer), std::string(16, '#'));

    // One byte less fits, NUL included, in the caller's own buffer.
    hypervisor.calls.clear();
    Script({ReplyWaiting(15, true), StreamedIn(std::string(15, 'q')), Ok()});
    ASSERT_TRUE(MessageReceive(&channel, &received, &length));
    EXPECT_EQ(received, buffer);
    EXPECT_EQ(std::string(buffer, 16), std::string(15, 'q') + '\0');
    EXPECT_EQ(CountingHeap::allocations, 0);
}

TEST_F(MessageChannelTest, ReceiveBufferGrowsOnlyForALargerReplyAndFailsCleanWithoutMemory) {
    OpenInPlace();
    char* received = nullptr;
    uint64_t length = 0;
    auto receive = [&](const std::string& reply) {
        Script({ReplyWaiting(static_cast<uint32_t>(reply.size()), true), StreamedIn(reply), Ok()});
        return MessageReceive(&channel, &received, &length);
    };
    ASSERT_TRUE(receive("0123456789"));
    ASSERT_TRUE(receive("abc"));
    EXPECT_EQ(std::string(received, length + 1), std::string("abc") + '\0');
    EXPECT_EQ(CountingHeap::sizes, std::vector<size_t>{11});
    ASSERT_TRUE(receive(std::string(20, 'g')));
    EXPECT_EQ(CountingHeap::sizes, (std::vector<size_t>{11, 21}));
    EXPECT_EQ(CountingHeap::live, 1);

    // The old buffer is gone before the allocation that fails.
    CountingHeap::failFrom = CountingHeap::allocations;
    hypervisor.calls.clear();
    hypervisor.Then(ReplyWaiting(30, true));
    EXPECT_FALSE(MessageReceive(&channel, &received, &length));
    ExpectCalls({StepOf(MSG_RECEIVE_SIZE, 0), StepOf(MSG_RECEIVE_PAYLOAD, 0)});
    EXPECT_EQ(channel.buffer, nullptr);
    EXPECT_EQ(channel.bufferSize, 0u);
    EXPECT_EQ(CountingHeap::live, 0);
}

TEST_F(MessageChannelTest, CloseReportsTheHypervisorsAnswerAndReleasesWhatTheChannelOwns) {
    struct Case {
        const char* name;
        bool allocating;
        bool callersBuffer;
        bool accepted;
    };
    const std::vector<Case> cases = {
        {"allocating, accepted", true, false, true},
        {"allocating, refused", true, false, false},
        {"in place, accepted", false, false, true},
        {"in place, refused", false, false, false},
        {"in place with the caller's buffer", false, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CountingHeap::Reset();
        char callers[64];
        MessageChannel inPlace{};
        MessageChannel* opened = &inPlace;
        hypervisor.Then(Opened(ID, COOKIE1, COOKIE2));
        if (c.allocating)
            opened = MessageOpen(RPCI_PROTOCOL, &callbacks);
        else
            ASSERT_TRUE(MessageOpenInPlace(RPCI_PROTOCOL, &inPlace,
                                           c.callersBuffer ? callers : nullptr, sizeof callers,
                                           &callbacks));
        ASSERT_NE(opened, nullptr);
        // A reply gives the channel a buffer of its own (unless the caller lent one).
        Script({ReplyWaiting(4, true), StreamedIn("1 ok"), Ok()});
        char* received = nullptr;
        uint64_t length = 0;
        ASSERT_TRUE(MessageReceive(opened, &received, &length));
        EXPECT_EQ(received == callers, c.callersBuffer);

        hypervisor.calls.clear();
        hypervisor.Then(c.accepted ? Ok() : Refused());
        bool result = c.allocating ? MessageClose(opened) : MessageCloseInPlace(opened);
        EXPECT_EQ(result, c.accepted);
        ExpectCalls({StepOf(MSG_CLOSE, 0)});
        EXPECT_EQ(CountingHeap::live, 0);
        if (!c.allocating) {
            EXPECT_EQ(inPlace.buffer, nullptr);
            EXPECT_EQ(CountingHeap::releases, c.callersBuffer ? 0 : 1);
        }
        hypervisor.calls.clear();
    }
}

TEST_F(MessageChannelTest, RecordClosedInPlaceOpensAgain) {
    OpenInPlace();
    hypervisor.Then(Ok());
    EXPECT_TRUE(MessageCloseInPlace(&channel));
    hypervisor.Then(Opened(3, 0x77, 0x88));
    ASSERT_TRUE(MessageOpenInPlace(RPCI_PROTOCOL, &channel, nullptr, 0, &callbacks));
    EXPECT_EQ(channel.id, 3);
    EXPECT_EQ(channel.cookie1, 0x77u);
    EXPECT_EQ(channel.cookie2, 0x88u);
}

} // namespace
} // namespace zktest
