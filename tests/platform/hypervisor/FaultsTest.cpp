// The faults file: its lines, and counts that every process on the machine uses up together.
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "platform/hypervisor/Faults.h"
#include "platform/hypervisor/VmFiles.h"
#include "tests/support/FreshMachine.h"

namespace zktest {
namespace {

using zk::hypervisor::ANY_STEP;
using zk::hypervisor::Fault;
using zk::hypervisor::FaultKind;

TEST(FaultLineTest, FormatsAndParsesBackEveryKind) {
    struct Case {
        Fault fault;
        std::string line;
    };
    const std::vector<Case> cases = {
        {{FaultKind::Checkpoint, 3, 5, ""}, "checkpoint step=3 count=5"},
        {{FaultKind::NoHighBandwidth, ANY_STEP, 1, ""}, "no-high-bandwidth count=1"},
        {{FaultKind::RefuseOpen, ANY_STEP, 2, ""}, "refuse-open count=2"},
        {{FaultKind::Reply, ANY_STEP, 1, "0 Boom\nand\\more"},
         "reply count=1 text=0 Boom\\nand\\\\more"},
        {{FaultKind::Reply, ANY_STEP, 4, ""}, "reply count=4 text="},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(zk::hypervisor::FormatFault(c.fault), c.line);
        std::optional<Fault> parsed = zk::hypervisor::ParseFault(c.line);
        ASSERT_TRUE(parsed);
        EXPECT_EQ(parsed->kind, c.fault.kind);
        EXPECT_EQ(parsed->step, c.fault.step);
        EXPECT_EQ(parsed->count, c.fault.count);
        EXPECT_EQ(parsed->reply, c.fault.reply);
    }
}

TEST(FaultLineTest, RefusesMalformedLines) {
    for (const char* line : {"", "bogus count=1", "checkpoint count=0", "checkpoint step=0",
                             "checkpoint step=x", "checkpoint count=", "checkpoint count=-1",
                             "checkpoint colour=red", "reply count=1", "checkpoint text=a",
                             "reply text=\\q", "reply text=\\x4", "checkpoint count=99999999999"}) {
        SCOPED_TRACE(line);
        EXPECT_FALSE(zk::hypervisor::ParseFault(line));
    }
}

class FaultsTest : public MachineTest {
protected:
    std::filesystem::path vm = zk::hypervisor::VmDirectory();
};

TEST_F(FaultsTest, FaultFiresOnlyAtItsStepAndIsGoneAfterItsCount) {
    zk::hypervisor::AddFault(vm, {FaultKind::Checkpoint, 3, 2, ""});
    zk::hypervisor::AddFault(vm, {FaultKind::NoHighBandwidth, ANY_STEP, 1, ""});
    EXPECT_FALSE(zk::hypervisor::TakeFault(vm, FaultKind::Checkpoint, 2));
    EXPECT_FALSE(zk::hypervisor::TakeFault(vm, FaultKind::RefuseOpen, 3));
    std::optional<Fault> first = zk::hypervisor::TakeFault(vm, FaultKind::Checkpoint, 3);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->count, 2u);
    EXPECT_TRUE(zk::hypervisor::TakeFault(vm, FaultKind::Checkpoint, 3));
    EXPECT_FALSE(zk::hypervisor::TakeFault(vm, FaultKind::Checkpoint, 3));
    EXPECT_TRUE(zk::hypervisor::TakeFault(vm, FaultKind::NoHighBandwidth, 17));
    EXPECT_TRUE(zk::hypervisor::ListFaults(vm).empty());
    EXPECT_FALSE(std::filesystem::exists(zk::hypervisor::FaultsPath(vm)));
}

TEST_F(FaultsTest, SwitchingOnAgainReplacesTheSameKindAtTheSameStep) {
    zk::hypervisor::AddFault(vm, {FaultKind::Checkpoint, 3, 5, ""});
    zk::hypervisor::AddFault(vm, {FaultKind::Checkpoint, 4, 1, ""});
    zk::hypervisor::AddFault(vm, {FaultKind::Checkpoint, 3, 2, ""});
    std::vector<std::string> lines;
    for (const Fault& fault : zk::hypervisor::ListFaults(vm))
        lines.push_back(zk::hypervisor::FormatFault(fault));
    EXPECT_EQ(lines,
              (std::vector<std::string>{"checkpoint step=4 count=1", "checkpoint step=3 count=2"}));
    zk::hypervisor::ClearFaults(vm);
    EXPECT_TRUE(zk::hypervisor::ListFaults(vm).empty());
}

TEST_F(FaultsTest, ProcessesTakingAtOnceUseEachCountExactlyOnce) {
    constexpr int COUNT = 60;
    constexpr int PROCESSES = 4;
    constexpr int TRIES = 30; // 120 tries for 60 uses
    zk::hypervisor::AddFault(vm, {FaultKind::Checkpoint, ANY_STEP, COUNT, ""});
    std::vector<pid_t> children;
    for (int i = 0; i < PROCESSES; ++i) {
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            int taken = 0;
            for (int t = 0; t < TRIES; ++t)
                if (zk::hypervisor::TakeFault(vm, FaultKind::Checkpoint, 1))
                    ++taken;
            _exit(taken);
        }
        children.push_back(pid);
    }
    int total = 0;
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status));
        total += WEXITSTATUS(status);
    }
    EXPECT_EQ(total, COUNT);
    EXPECT_TRUE(zk::hypervisor::ListFaults(vm).empty());
}

TEST_F(FaultsTest, UnreadableLinesSwitchNothingOnButKeepTheOthers) {
    {
        std::FILE* file = std::fopen(zk::hypervisor::FaultsPath(vm).c_str(), "w");
        ASSERT_NE(file, nullptr);
        std::fputs("checkpoint step=zz\nrefuse-open count=1\n", file);
        std::fclose(file);
    }
    EXPECT_FALSE(zk::hypervisor::TakeFault(vm, FaultKind::Checkpoint, 3));
    EXPECT_TRUE(zk::hypervisor::TakeFault(vm, FaultKind::RefuseOpen, 1));
}

} // namespace
} // namespace zktest
