// The guest's channel and guest-info module against the simulation, with and without faults.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "launcher/guest/GuestInfo.h"
#include "launcher/guest/MessageChannel.h"
#include "platform/hypervisor/Faults.h"
#include "platform/hypervisor/GuestInfoStore.h"
#include "platform/hypervisor/VmFiles.h"
#include "tests/support/FreshMachine.h"

namespace zktest {
namespace {

using zk::hypervisor::ANY_STEP;
using zk::hypervisor::Fault;
using zk::hypervisor::FaultKind;

class GuestChannelTest : public MachineTest {
protected:
    void SetUp() override { ASSERT_EQ(InitGuestInfo(), 0u); }

    std::filesystem::path vm = zk::hypervisor::VmDirectory();
};

struct FaultCase {
    const char* name;
    std::vector<Fault> faults;
};

const std::vector<FaultCase> FAULT_CASES = {
    {"no faults", {}},
    {"no high bandwidth", {{FaultKind::NoHighBandwidth, ANY_STEP, 1000, ""}}},
    {"checkpoint at the first transfer", {{FaultKind::Checkpoint, 3, 3, ""}}},
    {"checkpoint at any step", {{FaultKind::Checkpoint, ANY_STEP, 20, ""}}},
    {"checkpoints at low bandwidth",
     {{FaultKind::NoHighBandwidth, ANY_STEP, 1000, ""},
      {FaultKind::Checkpoint, 5, 3, ""},
      {FaultKind::Checkpoint, 40, 3, ""}}},
    {"first open try refused", {{FaultKind::RefuseOpen, ANY_STEP, 1, ""}}},
};

TEST_F(GuestChannelTest, ValuesRoundTripWholeWhateverTheFaults) {
    const std::vector<std::string> values = {"3013", "a b c", std::string(4094, 'v'),
                                             std::string(1, '\x7F')};
    for (const FaultCase& c : FAULT_CASES) {
        SCOPED_TRACE(c.name);
        zk::hypervisor::ClearFaults(vm);
        for (const Fault& fault : c.faults)
            zk::hypervisor::AddFault(vm, fault);
        for (const std::string& value : values) {
            SCOPED_TRACE("value of " + std::to_string(value.size()) + " bytes");
            ASSERT_EQ(GuestInfoSetValue("Zk.Var", value.c_str()), GI_OK);
            char* read = nullptr;
            uint64_t length = 0;
            ASSERT_EQ(GuestInfoGetValue("Zk.Var", &read, &length), GI_OK);
            EXPECT_EQ(std::string(read, length), value);
            GuestInfoFreeValue(read);
        }
    }
}

TEST_F(GuestChannelTest, GetTellsMissingEmptyAndTooLongValuesApart) {
    zk::hypervisor::GuestInfoStore store(zk::hypervisor::GuestInfoDbPath(vm));
    store.Set("Empty", "");
    store.Set("TooLong", std::string(4095, 'x'));
    struct Case {
        const char* name;
        GuestInfoStatus status;
    };
    for (const Case& c : {Case{"Missing", GI_NO_VALUE}, Case{"Empty", GI_NO_VALUE},
                          Case{"TooLong", GI_ERROR}, Case{"empty", GI_NO_VALUE}}) {
        SCOPED_TRACE(c.name);
        char* value = nullptr;
        EXPECT_EQ(GuestInfoGetValue(c.name, &value, nullptr), c.status);
        EXPECT_EQ(value, nullptr);
    }
    // Setting to nothing leaves an empty value, which reads as no value.
    ASSERT_EQ(GuestInfoSetValue("Zk.InstallStatus", "3013"), GI_OK);
    ASSERT_EQ(GuestInfoSetValue("Zk.InstallStatus", nullptr), GI_OK);
    EXPECT_EQ(store.Get("Zk.InstallStatus"), std::optional<std::string>(""));
}

TEST_F(GuestChannelTest, ChosenReplyReachesTheGuest) {
    struct Case {
        const char* reply;
        GuestInfoStatus status;
    };
    for (const Case& c : {Case{"0 No value found", GI_NO_VALUE}, Case{"0 Nope", GI_ERROR},
                          Case{"1", GI_ERROR}, Case{"", GI_ERROR}, Case{"1 chosen", GI_OK}}) {
        SCOPED_TRACE(c.reply);
        zk::hypervisor::AddFault(vm, {FaultKind::Reply, ANY_STEP, 1, c.reply});
        char* value = nullptr;
        EXPECT_EQ(GuestInfoGetValue("Zk.Var", &value, nullptr), c.status);
        if (c.status == GI_OK) {
            EXPECT_STREQ(value, "chosen");
        }
        GuestInfoFreeValue(value);
    }
}

TEST_F(GuestChannelTest, OpenFailsOnlyWhenBothTriesAreRefused) {
    zk::hypervisor::AddFault(vm, {FaultKind::RefuseOpen, ANY_STEP, 2, ""});
    PlatformCallbacks callbacks{};
    callbacks.allocate = [](size_t size) { return std::malloc(size); };
    callbacks.release = [](void* pointer) { std::free(pointer); };
    EXPECT_EQ(MessageOpen(RPCI_PROTOCOL, &callbacks), nullptr);
    MessageChannel* channel = MessageOpen(RPCI_PROTOCOL, &callbacks);
    ASSERT_NE(channel, nullptr);
    EXPECT_TRUE(MessageClose(channel));
}

} // namespace
} // namespace zktest
