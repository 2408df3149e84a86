// The real launcher logging to the simulated hypervisor, with the hypervisor's faults switched on
// by zkmachine, and guest-info values as the management side sets and reads them.
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/FreshMachine.h"
#include "tests/support/Process.h"

namespace zktest {
namespace {

// The records of `zkmachine log`, without their timestamps.
std::vector<std::string> HypervisorLogRecords() {
    ProcessResult log = RunZkMachine({"log"});
    EXPECT_EQ(log.exitStatus, 0) << log.err;
    std::vector<std::string> records;
    std::istringstream lines(log.out);
    const std::regex line(R"(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{3}Z (.*))");
    for (std::string text; std::getline(lines, text);) {
        std::smatch match;
        EXPECT_TRUE(std::regex_match(text, match, line)) << text;
        records.push_back(match[1]);
    }
    return records;
}

std::vector<std::string> FaultsLeft() {
    ProcessResult list = RunZkMachine({"hv", "fault", "--list"});
    EXPECT_EQ(list.exitStatus, 0) << list.err;
    std::vector<std::string> faults;
    std::istringstream lines(list.out);
    for (std::string text; std::getline(lines, text);)
        faults.push_back(text);
    return faults;
}

TEST(HypervisorLogTest, GuestkitRunLeavesItsStartAndExitLinesWholeWhateverTheFaults) {
    struct Case {
        const char* name;
        std::vector<std::vector<std::string>> faults; // zkmachine hv fault arguments
        std::vector<std::string> left;                // what --list shows after the run
    };
    const std::vector<Case> cases = {
        {"no faults", {}, {}},
        // Two records, each with a transfer at step 3: two of five uses.
        {"checkpoint at step 3",
         {{"checkpoint", "--step", "3", "--count", "5"}},
         {"checkpoint step=3 count=3"}},
        {"no high bandwidth", {{"no-high-bandwidth"}}, {}},
        {"no high bandwidth for the whole run",
         {{"no-high-bandwidth", "--count", "100"}, {"checkpoint", "--step", "7", "--count", "2"}},
         // Each record restarts once, and each size step takes one use: four of a hundred.
         {"no-high-bandwidth count=96"}},
        {"first open try refused", {{"refuse-open"}}, {}},
    };
    const std::regex start(
        R"(ZKLAUNCHER: AUDIT: main : ZK launcher starting up\. Version: 1\.3\.1 build-\d+)");
    const std::regex exit(
        R"(ZKLAUNCHER: AUDIT: main : ZK launcher exiting now\. Version: 1\.3\.1 build-\d+)");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FreshMachine machine;
        for (const std::vector<std::string>& fault : c.faults) {
            std::vector<std::string> args = {"hv", "fault"};
            args.insert(args.end(), fault.begin(), fault.end());
            ProcessResult switched = RunZkMachine(args);
            ASSERT_EQ(switched.exitStatus, 0) << switched.err;
        }
        ProcessResult run = RunLauncher({"--installtype", "GUESTKIT", "--pkgurl", "unused"});
        EXPECT_EQ(run.exitStatus, 0) << run.err;

        std::vector<std::string> records = HypervisorLogRecords();
        ASSERT_EQ(records.size(), 2u);
        EXPECT_TRUE(std::regex_match(records[0], start)) << records[0];
        EXPECT_TRUE(std::regex_match(records[1], exit)) << records[1];
        EXPECT_EQ(FaultsLeft(), c.left);
    }
}

TEST(HypervisorLogTest, BothOpenTriesRefusedLoseOnlyThatRecord) {
    FreshMachine machine;
    ASSERT_EQ(RunZkMachine({"hv", "fault", "refuse-open", "--count", "2"}).exitStatus, 0);
    EXPECT_EQ(RunLauncher({"--installtype", "GUESTKIT", "--pkgurl", "unused"}).exitStatus, 0);
    std::vector<std::string> records = HypervisorLogRecords();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_NE(records[0].find("ZK launcher exiting now"), std::string::npos) << records[0];
}

TEST(HypervisorLogTest, GuestInfoSetAndGetRoundTripTheLongestValue) {
    FreshMachine machine;
    std::string value(4094, 'x');
    for (size_t i = 0; i < value.size(); i += 97)
        value[i] = static_cast<char>('a' + i % 26);
    ProcessResult set = RunZkMachine({"guestinfo", "set", "Zk/.SensorUrl", value});
    ASSERT_EQ(set.exitStatus, 0) << set.err;
    ProcessResult get = RunZkMachine({"guestinfo", "get", "Zk/.SensorUrl"});
    EXPECT_EQ(get.exitStatus, 0) << get.err;
    EXPECT_EQ(get.out, value + "\n");
}

TEST(HypervisorLogTest, ZkMachineGuestInfoCommandsReadAndChangeWhatTheGuestSees) {
    FreshMachine machine;
    struct Step {
        std::vector<std::string> args;
        int exitStatus;
        std::string out;
    };
    const std::vector<Step> steps = {
        {{"guestinfo", "get", "Zk.InstallStatus"}, 1, ""},
        {{"guestinfo", "set", "Zk.InstallStatus", "3013"}, 0, ""},
        {{"guestinfo", "set", "zk.installstatus", "other"}, 0, ""},
        {{"guestinfo", "get", "Zk.InstallStatus"}, 0, "3013\n"},
        {{"guestinfo", "set", "Multi", "two\nlines"}, 0, ""},
        {{"guestinfo", "set", "Empty", ""}, 0, ""},
        {{"guestinfo", "get", "Empty"}, 1, ""},
        {{"guestinfo", "list"},
         0,
         "Empty=\nMulti=two\\nlines\nZk.InstallStatus=3013\n"
         "zk.installstatus=other\n"},
        {{"guestinfo", "unset", "Zk.InstallStatus"}, 0, ""},
        {{"guestinfo", "get", "Zk.InstallStatus"}, 1, ""},
        {{"guestinfo", "get", "zk.installstatus"}, 0, "other\n"},
        // Names a guest could never set, and malformed command lines.
        {{"guestinfo", "set", "has blank", "v"}, 2, ""},
        {{"guestinfo", "set", "", "v"}, 2, ""},
        {{"guestinfo", "get"}, 2, ""},
        {{"guestinfo", "set", "Zk.Var"}, 2, ""},
        {{"guestinfo", "remove", "Zk.Var"}, 2, ""},
    };
    for (const Step& step : steps) {
        std::string shown;
        for (const std::string& arg : step.args)
            shown += " " + arg;
        SCOPED_TRACE(shown);
        ProcessResult result = RunZkMachine(step.args);
        EXPECT_EQ(result.exitStatus, step.exitStatus) << result.err;
        EXPECT_EQ(result.out, step.out);
        if (step.exitStatus != 0) {
            EXPECT_EQ(result.err.rfind("zkmachine: ", 0), 0u) << result.err;
        }
    }
}

TEST(HypervisorLogTest, ZkMachineRefusesFaultsItCannotSwitchOn) {
    FreshMachine machine;
    const std::vector<std::vector<std::string>> refused = {
        {"hv", "fault"},
        {"hv", "fault", "melt-down"},
        {"hv", "fault", "checkpoint", "--step"},
        {"hv", "fault", "checkpoint", "--step", "0"},
        {"hv", "fault", "checkpoint", "--count", "many"},
        {"hv", "fault", "checkpoint", "--colour", "3"},
        {"hv", "fault", "refuse-open", "--step", "2"},
        {"hv", "fault", "reply"},
        {"hv", "fault", "--clear", "extra"},
        {"hv", "faults"},
    };
    for (const std::vector<std::string>& args : refused) {
        SCOPED_TRACE(args.back());
        ProcessResult result = RunZkMachine(args);
        EXPECT_EQ(result.exitStatus, 2);
        EXPECT_EQ(result.err.rfind("zkmachine: ", 0), 0u) << result.err;
    }
    EXPECT_TRUE(FaultsLeft().empty());

    ASSERT_EQ(RunZkMachine({"hv", "fault", "reply", "0 Boom", "--count", "2"}).exitStatus, 0);
    ASSERT_EQ(RunZkMachine({"hv", "fault", "checkpoint", "--step", "4"}).exitStatus, 0);
    EXPECT_EQ(FaultsLeft(),
              (std::vector<std::string>{"reply count=2 text=0 Boom", "checkpoint step=4 count=1"}));
    ASSERT_EQ(RunZkMachine({"hv", "fault", "--clear"}).exitStatus, 0);
    EXPECT_TRUE(FaultsLeft().empty());
}

} // namespace
} // namespace zktest
