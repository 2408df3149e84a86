// The simulated hypervisor's side of the register protocol: the order of the steps, the
// high-bandwidth transfers, and what its faults do to them.
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/hypervisor/Faults.h"
#include "platform/hypervisor/GuestInfoStore.h"
#include "platform/hypervisor/SimulatedHypervisor.h"
#include "platform/hypervisor/VmFiles.h"
#include "tests/support/FreshMachine.h"

namespace zktest {
namespace {

using zk::hypervisor::Fault;
using zk::hypervisor::FaultKind;
using zk::hypervisor::GuestRegisters;
using zk::hypervisor::PortCall;

constexpr uint64_t MAGIC = 0x52784A71;
constexpr uint64_t LOW_PORT = 0x4A62;
constexpr uint64_t HIGH_PORT = 0x4A63;
constexpr uint32_t RPCI = 0x49435052;

enum : uint16_t {
    OPEN,
    SEND_SIZE,
    SEND_PAYLOAD,
    RECEIVE_SIZE,
    RECEIVE_PAYLOAD,
    RECEIVE_STATUS,
    CLOSE
};
enum : uint16_t { OK = 0x1, HAS_REPLY = 0x2, CHECKPOINT = 0x10, HIGH_BANDWIDTH = 0x80 };

struct Channel {
    uint16_t id = 0;
    uint32_t cookie1 = 0;
    uint32_t cookie2 = 0;
};

uint16_t Status(const GuestRegisters& answer) {
    return static_cast<uint16_t>(answer.cx >> 16);
}
uint16_t StreamStatus(const GuestRegisters& answer) {
    return static_cast<uint16_t>(answer.bx >> 16);
}
uint16_t DxHigh(const GuestRegisters& answer) {
    return static_cast<uint16_t>(answer.dx >> 16);
}

// A send taken step by step: the size step (with its offer of the faster port), then each payload.
std::vector<uint16_t> Accepted(size_t payloadSteps) {
    std::vector<uint16_t> statuses(payloadSteps + 1, OK);
    statuses[0] = OK | HIGH_BANDWIDTH;
    return statuses;
}

class SimulatedHypervisorTest : public MachineTest {
public: // the cases' lambdas drive the fixture through a reference
    GuestRegisters Step(const Channel& channel, uint16_t subCommand, uint64_t bx) {
        GuestRegisters registers{};
        registers.ax = MAGIC;
        registers.bx = bx;
        registers.cx = 0x1E | (uint64_t{subCommand} << 16);
        registers.dx = LOW_PORT | (uint64_t{channel.id} << 16);
        registers.si = channel.cookie1;
        registers.di = channel.cookie2;
        hypervisor.OnBackdoor(PortCall::Exchange, registers);
        return registers;
    }

    std::optional<Channel> Open(uint32_t protocol = RPCI | 0x80000000u) {
        GuestRegisters answer = Step(Channel{}, OPEN, protocol);
        if (!(Status(answer) & OK))
            return std::nullopt;
        return Channel{DxHigh(answer), static_cast<uint32_t>(answer.si),
                       static_cast<uint32_t>(answer.di)};
    }

    // Sends `message` four bytes a step; the status of every step, the size step first.
    std::vector<uint16_t> SendInPieces(const Channel& channel, const std::string& message) {
        std::vector<uint16_t> statuses{Status(Step(channel, SEND_SIZE, message.size()))};
        for (size_t at = 0; at < message.size(); at += 4) {
            uint64_t word = 0;
            for (size_t i = 0; i < 4 && at + i < message.size(); ++i)
                word |= uint64_t{static_cast<uint8_t>(message[at + i])} << (8 * i);
            statuses.push_back(Status(Step(channel, SEND_PAYLOAD, word)));
        }
        return statuses;
    }

    GuestRegisters Stream(PortCall call, const Channel& channel, void* memory, size_t count) {
        GuestRegisters registers{};
        registers.ax = MAGIC;
        registers.bx = 0x00010000;
        registers.cx = count;
        registers.dx = HIGH_PORT | (uint64_t{channel.id} << 16);
        auto address = reinterpret_cast<uintptr_t>(memory);
        registers.si = call == PortCall::StreamOut ? address : channel.cookie1;
        registers.di = call == PortCall::StreamOut ? channel.cookie2 : address;
        registers.bp = call == PortCall::StreamOut ? channel.cookie1 : channel.cookie2;
        hypervisor.OnBackdoor(call, registers);
        return registers;
    }

    // Receives the reply four bytes a step; nullopt when a step is refused.
    std::optional<std::string> ReceiveInPieces(const Channel& channel) {
        GuestRegisters size = Step(channel, RECEIVE_SIZE, 0);
        if (Status(size) != (OK | HAS_REPLY | HIGH_BANDWIDTH) && Status(size) != (OK | HAS_REPLY))
            return std::nullopt;
        EXPECT_EQ(DxHigh(size), 1);
        std::string reply;
        while (reply.size() < size.bx) {
            GuestRegisters word = Step(channel, RECEIVE_PAYLOAD, 1);
            if (Status(word) != OK)
                return std::nullopt;
            EXPECT_EQ(DxHigh(word), 2);
            for (size_t i = 0; i < 4 && reply.size() < size.bx; ++i)
                reply += static_cast<char>(word.bx >> (8 * i));
        }
        if (Status(Step(channel, RECEIVE_STATUS, 1)) != OK)
            return std::nullopt;
        return reply;
    }

    std::filesystem::path VmDirectory() { return zk::hypervisor::VmDirectory(); }

    void Switch(FaultKind kind, uint32_t step, uint32_t count, const std::string& reply = "") {
        zk::hypervisor::AddFault(VmDirectory(), Fault{kind, step, count, reply});
    }

    std::optional<std::string> Variable(const std::string& name) {
        return zk::hypervisor::GuestInfoStore(zk::hypervisor::GuestInfoDbPath(VmDirectory()))
            .Get(name);
    }

    zk::hypervisor::SimulatedHypervisor hypervisor;
};

TEST_F(SimulatedHypervisorTest, LowBandwidthExchangeCarriesACommandAndItsReply) {
    std::optional<Channel> channel = Open();
    ASSERT_TRUE(channel);
    const std::string set("info-set guestinfo.Zk.Var 3013\0", 31);
    // The size step offers the faster port; the guest may still go four bytes at a time.
    EXPECT_EQ(SendInPieces(*channel, set), Accepted(8));
    EXPECT_EQ(ReceiveInPieces(*channel), std::optional<std::string>("1 "));
    EXPECT_EQ(Variable("Zk.Var"), std::optional<std::string>("3013"));

    const std::string get("info-get guestinfo.Zk.Var\0", 26);
    SendInPieces(*channel, get);
    EXPECT_EQ(ReceiveInPieces(*channel), std::optional<std::string>("1 3013"));
    EXPECT_EQ(Status(Step(*channel, CLOSE, 0)), OK);
    EXPECT_EQ(hypervisor.OpenChannels(), 0u);
}

TEST_F(SimulatedHypervisorTest, HighBandwidthTransfersMoveWholeMessages) {
    std::optional<Channel> channel = Open();
    ASSERT_TRUE(channel);
    ASSERT_NO_THROW(zk::hypervisor::GuestInfoStore(zk::hypervisor::GuestInfoDbPath(VmDirectory()))
                        .Set("big", std::string(3000, 'b')));
    std::string get = "info-get guestinfo.big";
    EXPECT_EQ(Status(Step(*channel, SEND_SIZE, get.size())), OK | HIGH_BANDWIDTH);
    GuestRegisters out = Stream(PortCall::StreamOut, *channel, get.data(), get.size());
    EXPECT_EQ(StreamStatus(out), OK);
    EXPECT_EQ(out.cx, 0u); // as REP OUTSB leaves it

    GuestRegisters size = Step(*channel, RECEIVE_SIZE, 0);
    EXPECT_EQ(Status(size), OK | HAS_REPLY | HIGH_BANDWIDTH);
    ASSERT_EQ(size.bx, 3002u);
    std::string reply(3002, '\0');
    // Two transfers of parts are as good as one of the whole.
    EXPECT_EQ(StreamStatus(Stream(PortCall::StreamIn, *channel, reply.data(), 1000)), OK);
    EXPECT_EQ(StreamStatus(Stream(PortCall::StreamIn, *channel, reply.data() + 1000, 2002)), OK);
    EXPECT_EQ(Status(Step(*channel, RECEIVE_STATUS, 1)), OK);
    EXPECT_EQ(reply, "1 " + std::string(3000, 'b'));
}

TEST_F(SimulatedHypervisorTest, StepsOutOfOrderGetNoOk) {
    using Setup = std::function<void(SimulatedHypervisorTest&, const Channel&)>;
    struct Case {
        const char* name;
        Setup setup;
        std::function<uint16_t(SimulatedHypervisorTest&, const Channel&)> step;
    };
    auto sendLog = [](SimulatedHypervisorTest& t, const Channel& c) {
        ASSERT_EQ(t.SendInPieces(c, "log x"), Accepted(2));
    };
    auto startReceive = [&](SimulatedHypervisorTest& t, const Channel& c) {
        sendLog(t, c);
        ASSERT_EQ(Status(t.Step(c, RECEIVE_SIZE, 0)) & OK, OK);
    };
    auto nothing = [](SimulatedHypervisorTest&, const Channel&) {};
    auto step = [](uint16_t subCommand, uint64_t bx) {
        return [=](SimulatedHypervisorTest& t, const Channel& c) {
            return Status(t.Step(c, subCommand, bx));
        };
    };
    auto streamOut = [](SimulatedHypervisorTest& t, const Channel& c) {
        char data[4] = {'a', 'b', 'c', 'd'};
        return StreamStatus(t.Stream(PortCall::StreamOut, c, data, 4));
    };
    auto streamIn = [](SimulatedHypervisorTest& t, const Channel& c) {
        char data[4];
        return StreamStatus(t.Stream(PortCall::StreamIn, c, data, 2));
    };
    const std::vector<Case> cases = {
        {"payload before its size", nothing, step(SEND_PAYLOAD, 0x41)},
        {"transfer before its size", nothing, streamOut},
        {"receive payload with nothing sent", nothing, step(RECEIVE_PAYLOAD, 1)},
        {"receive status with nothing sent", nothing, step(RECEIVE_STATUS, 1)},
        {"abort with nothing to give up", nothing, step(RECEIVE_STATUS, 0)},
        {"send size inside a send",
         [](SimulatedHypervisorTest& t, const Channel& c) { t.Step(c, SEND_SIZE, 8); },
         step(SEND_SIZE, 8)},
        {"receive size inside a send",
         [](SimulatedHypervisorTest& t, const Channel& c) { t.Step(c, SEND_SIZE, 8); },
         step(RECEIVE_SIZE, 0)},
        {"a transfer longer than the message",
         [](SimulatedHypervisorTest& t, const Channel& c) { t.Step(c, SEND_SIZE, 3); }, streamOut},
        {"receive payload before the reply's size", sendLog, step(RECEIVE_PAYLOAD, 1)},
        {"transfer in before the reply's size", sendLog, streamIn},
        {"status before the reply's bytes", startReceive, step(RECEIVE_STATUS, 1)},
        {"receive size again inside a receive", startReceive, step(RECEIVE_SIZE, 0)},
        {"payload past the reply's end",
         [&](SimulatedHypervisorTest& t, const Channel& c) {
             startReceive(t, c);
             ASSERT_EQ(Status(t.Step(c, RECEIVE_PAYLOAD, 1)), OK); // "1 " in one step
         },
         step(RECEIVE_PAYLOAD, 1)},
        {"an unknown sub-command", nothing, step(9, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<Channel> channel = Open();
        ASSERT_TRUE(channel);
        ASSERT_NO_FATAL_FAILURE(c.setup(*this, *channel));
        EXPECT_EQ(c.step(*this, *channel) & OK, 0);
        Step(*channel, CLOSE, 0);
    }
}

TEST_F(SimulatedHypervisorTest, StepsMustNameAnOpenChannelWithItsCookies) {
    std::optional<Channel> channel = Open();
    ASSERT_TRUE(channel);
    struct Case {
        const char* name;
        Channel addressed;
    };
    const std::vector<Case> cases = {
        {"unknown id",
         {static_cast<uint16_t>(channel->id + 1), channel->cookie1, channel->cookie2}},
        {"wrong first cookie", {channel->id, channel->cookie1 ^ 1, channel->cookie2}},
        {"wrong second cookie", {channel->id, channel->cookie1, channel->cookie2 ^ 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Status(Step(c.addressed, SEND_SIZE, 4)), 0);
        EXPECT_EQ(Status(Step(c.addressed, CLOSE, 0)), 0);
    }
    EXPECT_EQ(hypervisor.OpenChannels(), 1u);

    GuestRegisters wrongMagic{};
    wrongMagic.ax = MAGIC + 1;
    wrongMagic.cx = 0x1E | (uint64_t{SEND_SIZE} << 16);
    wrongMagic.dx = LOW_PORT | (uint64_t{channel->id} << 16);
    wrongMagic.si = channel->cookie1;
    wrongMagic.di = channel->cookie2;
    hypervisor.OnBackdoor(PortCall::Exchange, wrongMagic);
    EXPECT_EQ(Status(wrongMagic), 0);

    EXPECT_EQ(Status(Step(*channel, CLOSE, 0)), OK);
    EXPECT_EQ(Status(Step(*channel, SEND_SIZE, 4)), 0); // closed
}

TEST_F(SimulatedHypervisorTest, OpenServesOnlyRpciAndAFewChannelsAtOnce) {
    EXPECT_FALSE(Open(0x4F4C4354)); // "TCLO"
    std::vector<Channel> channels;
    while (std::optional<Channel> channel = Open(RPCI))
        channels.push_back(*channel);
    EXPECT_EQ(channels.size(), 8u);
    // Two channels open together have their own ids and cookies.
    EXPECT_NE(channels[0].id, channels[1].id);
    EXPECT_NE(channels[0].cookie1, channels[1].cookie1);
    Step(channels[3], CLOSE, 0);
    std::optional<Channel> again = Open();
    ASSERT_TRUE(again);
    EXPECT_EQ(again->id, channels[3].id);
}

TEST_F(SimulatedHypervisorTest, CheckpointAtAStepRestartsTheExchangeUntilItsCountIsUsedUp) {
    Switch(FaultKind::Checkpoint, 3, 2);
    const std::string set = "info-set guestinfo.k abcdefgh";
    for (int channelNumber = 0; channelNumber < 3; ++channelNumber) {
        SCOPED_TRACE("channel " + std::to_string(channelNumber));
        std::optional<Channel> channel = Open(); // step 1
        ASSERT_TRUE(channel);
        std::vector<uint16_t> statuses = SendInPieces(*channel, set); // size is step 2
        if (channelNumber < 2) {
            EXPECT_EQ(statuses[1], CHECKPOINT);
            // The partial message is gone: the restart is a whole new message.
            EXPECT_EQ(SendInPieces(*channel, set), Accepted(8));
        } else {
            EXPECT_EQ(statuses, Accepted(8));
        }
        EXPECT_EQ(ReceiveInPieces(*channel), std::optional<std::string>("1 "));
        Step(*channel, CLOSE, 0);
        EXPECT_EQ(Variable("k"), std::optional<std::string>("abcdefgh"));
    }
    EXPECT_TRUE(zk::hypervisor::ListFaults(VmDirectory()).empty());
}

TEST_F(SimulatedHypervisorTest, CheckpointDuringAReceiveSendsTheReplyAgainFromItsStart) {
    struct Case {
        const char* name;
        // Open 1, send size 2, transfer out 3, receive size 4, then a transfer in 5 and the
        // status 6, or two payload steps 5 and 6 and the status 7.
        uint32_t step;
        bool highBandwidth;
    };
    const std::vector<Case> cases = {
        {"second payload step", 6, false},
        {"transfer in", 5, true},
        {"status step", 6, true},
    };
    ASSERT_NO_THROW(zk::hypervisor::GuestInfoStore(zk::hypervisor::GuestInfoDbPath(VmDirectory()))
                        .Set("k", "value"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Switch(FaultKind::Checkpoint, c.step, 1);
        std::optional<Channel> channel = Open();
        ASSERT_TRUE(channel);
        std::string get = "info-get guestinfo.k";
        ASSERT_EQ(Status(Step(*channel, SEND_SIZE, get.size())) & OK, OK);
        ASSERT_EQ(StreamStatus(Stream(PortCall::StreamOut, *channel, get.data(), get.size())), OK);
        std::string reply;
        if (c.highBandwidth) {
            for (int attempt = 0; attempt < 2; ++attempt) {
                GuestRegisters size = Step(*channel, RECEIVE_SIZE, 0);
                ASSERT_EQ(size.bx, 7u);
                reply.assign(7, '\0');
                uint16_t transfer =
                    StreamStatus(Stream(PortCall::StreamIn, *channel, reply.data(), 7));
                uint16_t status = transfer == OK ? Status(Step(*channel, RECEIVE_STATUS, 1)) : 0;
                EXPECT_EQ(transfer == CHECKPOINT || status == CHECKPOINT, attempt == 0);
                if (attempt == 1) {
                    EXPECT_EQ(status, OK);
                }
            }
        } else {
            EXPECT_EQ(ReceiveInPieces(*channel), std::nullopt); // the second payload step
            std::optional<std::string> again = ReceiveInPieces(*channel);
            ASSERT_TRUE(again);
            reply = *again;
        }
        EXPECT_EQ(reply, "1 value");
        Step(*channel, CLOSE, 0);
        EXPECT_TRUE(zk::hypervisor::ListFaults(VmDirectory()).empty());
    }
}

TEST_F(SimulatedHypervisorTest, NoHighBandwidthFaultTakesTheOfferAwayForItsCount) {
    Switch(FaultKind::NoHighBandwidth, zk::hypervisor::ANY_STEP, 2);
    std::optional<Channel> channel = Open();
    ASSERT_TRUE(channel);
    EXPECT_EQ(Status(Step(*channel, SEND_SIZE, 5)), OK); // 1 of 2
    char data[5] = {'l', 'o', 'g', ' ', 'x'};
    // Without the offer a transfer is out of order; four bytes a step still go.
    EXPECT_EQ(StreamStatus(Stream(PortCall::StreamOut, *channel, data, 5)), 0);
    EXPECT_EQ(Status(Step(*channel, SEND_PAYLOAD, 0x20676F6C)), OK);
    EXPECT_EQ(Status(Step(*channel, SEND_PAYLOAD, 'x')), OK);
    GuestRegisters size = Step(*channel, RECEIVE_SIZE, 0); // 2 of 2
    EXPECT_EQ(Status(size), OK | HAS_REPLY);
    EXPECT_EQ(Status(Step(*channel, RECEIVE_PAYLOAD, 1)), OK);
    EXPECT_EQ(Status(Step(*channel, RECEIVE_STATUS, 1)), OK);
    EXPECT_TRUE(zk::hypervisor::ListFaults(VmDirectory()).empty());
    EXPECT_EQ(Status(Step(*channel, SEND_SIZE, 5)), OK | HIGH_BANDWIDTH);
}

TEST_F(SimulatedHypervisorTest, RefusedOpenIsUsedUpByOneTry) {
    Switch(FaultKind::RefuseOpen, zk::hypervisor::ANY_STEP, 1);
    EXPECT_FALSE(Open());
    EXPECT_TRUE(Open(RPCI));
}

TEST_F(SimulatedHypervisorTest, ChosenReplyStandsInForACommandButNotForALogRecord) {
    Switch(FaultKind::Reply, zk::hypervisor::ANY_STEP, 1, "0 Chosen");
    std::optional<Channel> channel = Open();
    ASSERT_TRUE(channel);
    SendInPieces(*channel, "log kept");
    EXPECT_EQ(ReceiveInPieces(*channel), std::optional<std::string>("1 "));
    SendInPieces(*channel, "info-set guestinfo.k v");
    EXPECT_EQ(ReceiveInPieces(*channel), std::optional<std::string>("0 Chosen"));
    EXPECT_EQ(Variable("k"), std::nullopt); // not carried out
    SendInPieces(*channel, "info-set guestinfo.k v");
    EXPECT_EQ(ReceiveInPieces(*channel), std::optional<std::string>("1 "));
    EXPECT_EQ(Variable("k"), std::optional<std::string>("v"));
}

TEST_F(SimulatedHypervisorTest, EmptyChosenReplyIsAnnouncedWithLengthZero) {
    Switch(FaultKind::Reply, zk::hypervisor::ANY_STEP, 1, "");
    std::optional<Channel> channel = Open();
    ASSERT_TRUE(channel);
    SendInPieces(*channel, "info-get guestinfo.k");
    GuestRegisters size = Step(*channel, RECEIVE_SIZE, 0);
    EXPECT_EQ(Status(size) & (OK | HAS_REPLY), OK | HAS_REPLY);
    EXPECT_EQ(size.bx, 0u);
    EXPECT_EQ(Status(Step(*channel, RECEIVE_STATUS, 1)), OK);
}

TEST_F(SimulatedHypervisorTest, AbortGivesTheReplyUp) {
    for (uint16_t abortStep : {RECEIVE_PAYLOAD, RECEIVE_STATUS}) {
        SCOPED_TRACE(abortStep);
        std::optional<Channel> channel = Open();
        ASSERT_TRUE(channel);
        SendInPieces(*channel, "info-get guestinfo.none");
        ASSERT_EQ(Step(*channel, RECEIVE_SIZE, 0).bx, 16u); // "0 No value found"
        EXPECT_EQ(Status(Step(*channel, abortStep, 0)), OK);
        // Nothing waits any more, and a new message may follow.
        GuestRegisters size = Step(*channel, RECEIVE_SIZE, 0);
        EXPECT_EQ(Status(size), OK);
        EXPECT_EQ(Status(Step(*channel, SEND_SIZE, 3)) & OK, OK);
        Step(*channel, CLOSE, 0);
    }
}

} // namespace
} // namespace zktest
