// Guest-info get and set: the command bytes they send, the replies they accept, and their errors.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "launcher/LaunchOptions.h"
#include "launcher/guest/GuestInfo.h"
#include "launcher/guest/GuestInfoCommand.h"
#include "launcher/guest/MessageChannel.h"
#include "launcher/log/LauncherLog.h"
#include "tests/launcher/guest/ScriptedHypervisor.h"

namespace zktest {
namespace {

const std::string ERROR_PREFIX = "ZKLAUNCHER: ERROR: ";

class GuestInfoTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The log of a run without an install type writes to the hypervisor: here, to the peer.
        LauncherLogger* log = GetLauncherLog();
        if (log == nullptr || log->sinks != LOG_TO_HYPERVISOR) {
            g_launchOptions = {};
            InitLauncherLog();
        }
        ASSERT_NE(GetLauncherLog(), nullptr);
        LogSetThreshold(GetLauncherLog(), 3);
        ASSERT_EQ(InitGuestInfo(), 0u);
        CountingHeap::Reset();
    }

    // The ERROR records the log sent to the hypervisor, without the logger's name.
    std::vector<std::string> ErrorLines() const {
        std::vector<std::string> lines;
        for (const std::string& record : peer.logRecords)
            if (record.rfind(ERROR_PREFIX, 0) == 0)
                lines.push_back(record.substr(std::string("ZKLAUNCHER: ").size()));
        return lines;
    }

    void UseCountingHeap() {
        PlatformCallbacks callbacks = CountingHeap::Callbacks();
        ASSERT_EQ(GuestInfoSetCallbacks(&callbacks), GI_OK);
    }

    RpciPeer peer;
    HypervisorInstalled installed{peer};
};

TEST_F(GuestInfoTest, GetAndSetSendTheCommandTextWithItsNul) {
    struct Case {
        const char* name;
        bool get;
        const char* key;
        const char* value;
        std::string command;
    };
    const std::vector<Case> cases = {
        {"get", true, "Zk/.SensorUrl", nullptr,
         std::string("info-get guestinfo.Zk/.SensorUrl\0", 33)},
        {"set without a value", false, "Zk.InstallStatus", nullptr,
         std::string("info-set guestinfo.Zk.InstallStatus \0", 37)},
        {"set of the empty value", false, "Zk.InstallStatus", "",
         std::string("info-set guestinfo.Zk.InstallStatus \0", 37)},
        {"set with a value", false, "Zk.InstallStatus", "3013",
         std::string("info-set guestinfo.Zk.InstallStatus 3013\0", 41)},
        {"set keeps blanks in the value", false, "k", "a b ",
         std::string("info-set guestinfo.k a b \0", 26)},
    };
    for (bool highBandwidth : {true, false}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (highBandwidth ? "" : ", low bandwidth"));
            peer.commands.clear();
            peer.highBandwidth = highBandwidth;
            peer.answer = [](const std::string&) { return "1 x"; };
            if (c.get) {
                char* value = nullptr;
                ASSERT_EQ(GuestInfoGetValue(c.key, &value, nullptr), GI_OK);
                GuestInfoFreeValue(value);
            } else {
                ASSERT_EQ(GuestInfoSetValue(c.key, c.value), GI_OK);
            }
            EXPECT_EQ(peer.commands, std::vector<std::string>{c.command});
        }
    }
    EXPECT_EQ(peer.opened, peer.closed);
}

TEST_F(GuestInfoTest, GetJudgesTheReply) {
    struct Case {
        const char* name;
        std::string reply;
        GuestInfoStatus status;
        std::string value;     // on GI_OK
        std::string errorLine; // the one ERROR line expected, or none
    };
    const std::string command = "info-get guestinfo.Zk.Var";
    const std::vector<Case> cases = {
        {"a value", "1 abc", GI_OK, "abc", ""},
        {"a value with a NUL inside", std::string("1 a\0b", 5), GI_OK, std::string("a\0b", 3), ""},
        {"an empty value", "1 ", GI_NO_VALUE, "", ""},
        {"no value found", "0 No value found", GI_NO_VALUE, "", ""},
        {"no value found, with more text", "0 No value found here", GI_NO_VALUE, "", ""},
        {"a shorter error with the same start", "0 No value", GI_ERROR, "",
         "ERROR: _GuestInfoCmd : GuestInfo command " + command + " returned error: 0 No value\n"},
        {"another error", "0 Permission denied", GI_ERROR, "",
         "ERROR: _GuestInfoCmd : GuestInfo command " + command +
             " returned error: 0 Permission denied\n"},
        {"one byte", "1", GI_ERROR, "", "ERROR: _GuestInfoCmd : Reply format error, 1\n"},
        {"empty", "", GI_ERROR, "", "ERROR: _GuestInfoCmd : Reply format error, \n"},
        {"neither 0 nor 1", "2 abc", GI_ERROR, "",
         "ERROR: _GuestInfoCmd : Reply format error, 2 abc\n"},
        {"no blank after the digit", "1abc", GI_ERROR, "",
         "ERROR: _GuestInfoCmd : Reply format error, 1abc\n"},
        {"the longest value", "1 " + std::string(4094, 'v'), GI_OK, std::string(4094, 'v'), ""},
        {"one byte too long", "1 " + std::string(4095, 'v'), GI_ERROR, "",
         "ERROR: _GuestInfoCmd : Received length 4097 exceeds max value length of 4096 for " +
             command + "\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        peer.logRecords.clear();
        peer.answer = [&](const std::string&) { return c.reply; };
        char untouched = '?';
        char* value = &untouched;
        uint64_t length = 77;
        GuestInfoStatus status = GuestInfoGetValue("Zk.Var", &value, &length);
        EXPECT_EQ(status, c.status);
        if (status == GI_OK) {
            EXPECT_EQ(std::string(value, length), c.value);
            EXPECT_EQ(value[length], '\0');
            GuestInfoFreeValue(value);
        } else {
            EXPECT_EQ(value, &untouched);
            EXPECT_EQ(length, 77u);
        }
        std::vector<std::string> expected;
        if (!c.errorLine.empty())
            expected.push_back(c.errorLine);
        EXPECT_EQ(ErrorLines(), expected);
    }
}

TEST_F(GuestInfoTest, SetJudgesTheReplyWithoutTheLengthLimit) {
    struct Case {
        std::string reply;
        GuestInfoStatus status;
    };
    const std::vector<Case> cases = {
        {"1 ", GI_OK},
        {"1 " + std::string(5000, 'r'), GI_OK},
        {"0 No value found", GI_NO_VALUE},
        {"0 Denied", GI_ERROR},
        {"1", GI_ERROR},
        {"x ", GI_ERROR},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply.substr(0, 20));
        peer.answer = [&](const std::string&) { return c.reply; };
        EXPECT_EQ(GuestInfoSetValue("Zk.InstallStatus", "3014"), c.status);
    }
}

TEST_F(GuestInfoTest, ValueLengthIsOptional) {
    peer.answer = [](const std::string&) { return "1 value"; };
    char* value = nullptr;
    ASSERT_EQ(GuestInfoGetValue("Zk.Var", &value, nullptr), GI_OK);
    EXPECT_STREQ(value, "value");
    GuestInfoFreeValue(value);
}

TEST_F(GuestInfoTest, CloseFailureTurnsSuccessIntoAnErrorAndKeepsTheValueBack) {
    ASSERT_NO_FATAL_FAILURE(UseCountingHeap());
    peer.refuseClose = true;
    peer.answer = [](const std::string&) { return "1 abc"; };
    char* value = nullptr;
    uint64_t length = 5;
    EXPECT_EQ(GuestInfoGetValue("Zk.Var", &value, &length), GI_ERROR);
    EXPECT_EQ(value, nullptr);
    EXPECT_EQ(length, 5u);
    EXPECT_EQ(GuestInfoSetValue("Zk.Var", "v"), GI_ERROR);
    const std::string closeError = "ERROR: _GuestInfoCmd : Message close protocol error.\n";
    EXPECT_EQ(ErrorLines(), (std::vector<std::string>{closeError, closeError}));
    EXPECT_EQ(CountingHeap::live, 0);
}

TEST_F(GuestInfoTest, ChannelFailuresAreLoggedAndGiveAnError) {
    struct Case {
        const char* name;
        std::vector<Answer> beforeLog;
        std::vector<Answer> afterLog;
        std::string errorLine;
    };
    // The ERROR line travels over a channel of its own while the command's channel is open.
    const std::vector<Answer> logChannel = {Opened(2, 0x21, 0x22), SizeAccepted(true), Ok(), Ok()};
    const std::vector<Case> cases = {
        {"open refused twice",
         {Refused(), Refused()},
         {},
         "ERROR: _GuestInfoCmd : Message open protocol error.\n"},
        {"send refused",
         {Opened(1, 0x11, 0x12), Refused()},
         {Ok()},
         "ERROR: _GuestInfoCmd : Message send protocol error.\n"},
        {"receive refused",
         {Opened(1, 0x11, 0x12), SizeAccepted(true), Ok(), Refused()},
         {Ok()},
         "ERROR: _GuestInfoCmd : Message recv protocol error.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedHypervisor script;
        HypervisorInstalled scripted(script);
        for (const std::vector<Answer>* part : {&c.beforeLog, &logChannel, &c.afterLog})
            for (const Answer& answer : *part)
                script.Then(answer);
        char* value = nullptr;
        EXPECT_EQ(GuestInfoGetValue("Zk.Var", &value, nullptr), GI_ERROR);
        EXPECT_TRUE(script.ScriptUsedUp());
        std::vector<std::string> logged;
        for (const RecordedCall& call : script.calls)
            if (call.call == PortCall::StreamOut && call.streamed.rfind("log ", 0) == 0)
                logged.push_back(call.streamed);
        EXPECT_EQ(logged, std::vector<std::string>{"log ZKLAUNCHER: " + c.errorLine});
        // Whatever failed, the command's channel was closed with its own id.
        if (!c.afterLog.empty()) {
            EXPECT_EQ(script.calls.back().SubCommand(), MSG_CLOSE);
            EXPECT_EQ(script.calls.back().DxHigh(), 1);
        }
    }
}

TEST_F(GuestInfoTest, TraceLinesShowTheCommandAndTheReply) {
    LogSetThreshold(GetLauncherLog(), 64);
    peer.answer = [](const std::string&) { return "1 abc"; };
    char* value = nullptr;
    ASSERT_EQ(GuestInfoGetValue("Zk.Var", &value, nullptr), GI_OK);
    GuestInfoFreeValue(value);
    EXPECT_EQ(peer.logRecords, (std::vector<std::string>{
                                   "ZKLAUNCHER: TRACE: _GuestInfoCmd : Executing guestInfo cmd: "
                                   "info-get guestinfo.Zk.Var\n",
                                   "ZKLAUNCHER: TRACE: _GuestInfoCmd : Received guestInfo cmd "
                                   "'info-get guestinfo.Zk.Var' reply: '1 abc'\n"}));
}

TEST_F(GuestInfoTest, MissingArgumentsSendNothing) {
    char* value = nullptr;
    uint64_t length = 0;
    EXPECT_EQ(GuestInfoGetValue(nullptr, &value, &length), GI_BAD_PARAMETER);
    EXPECT_EQ(GuestInfoGetValue("Zk.Var", nullptr, &length), GI_BAD_PARAMETER);
    EXPECT_EQ(GuestInfoSetValue(nullptr, "v"), GI_BAD_PARAMETER);
    EXPECT_EQ(_GuestInfoCmd(nullptr, 0, nullptr, nullptr), GI_BAD_PARAMETER);
    EXPECT_EQ(GuestInfoSetCallbacks(nullptr), GI_BAD_PARAMETER);
    EXPECT_EQ(peer.opened, 0);
    EXPECT_TRUE(peer.logRecords.empty());
}

TEST_F(GuestInfoTest, AllocationFailuresGiveNoMemory) {
    ASSERT_NO_FATAL_FAILURE(UseCountingHeap());
    peer.answer = [](const std::string&) { return "1 abc"; };
    struct Case {
        const char* name;
        bool get;
        int failFrom; // a get allocates its command, the channel, the reply buffer, the copy
        std::string errorLine;
    };
    const std::vector<Case> cases = {
        {"get command", true, 0,
         "ERROR: GuestInfoGetValue : Failed to allocate memory to create guestinfo get "
         "command\n"},
        {"set command", false, 0,
         "ERROR: GuestInfoSetValue : Failed to allocate memory to create guestinfo set "
         "command\n"},
        {"the value's copy", true, 3, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CountingHeap::Reset();
        CountingHeap::failFrom = c.failFrom;
        peer.logRecords.clear();
        peer.commands.clear();
        char* value = nullptr;
        EXPECT_EQ(c.get ? GuestInfoGetValue("Zk.Var", &value, nullptr)
                        : GuestInfoSetValue("Zk.Var", "v"),
                  GI_NO_MEMORY);
        EXPECT_EQ(value, nullptr);
        EXPECT_EQ(peer.commands.size(), c.failFrom == 0 ? 0u : 1u);
        EXPECT_EQ(ErrorLines(), c.errorLine.empty() ? std::vector<std::string>{}
                                                    : std::vector<std::string>{c.errorLine});
        EXPECT_EQ(CountingHeap::live, 0);
    }
}

TEST(GuestInfoStatusTest, TranslatesToWindowsErrors) {
    struct Case {
        int32_t status;
        DWORD error;
    };
    const std::vector<Case> cases = {
        {GI_OK, 0},     {GI_NO_MEMORY, 8}, {GI_NO_VALUE, 259}, {GI_BAD_PARAMETER, 87},
        {GI_ERROR, 31}, {5, 31},           {-1, 31},           {1000, 31},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GuestInfoStatusToWin32(static_cast<GuestInfoStatus>(c.status)), c.error)
            << c.status;
}

} // namespace
} // namespace zktest
