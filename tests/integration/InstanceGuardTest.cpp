// The single-instance guard across real processes: launchers started together on one machine,
// launchers kept off by `zkmachine hold-instance`, and the mutex made anew once its holder died.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/machine/Machine.h"
#include "tests/integration/BackgroundProcess.h"
#include "tests/support/FreshMachine.h"
#include "tests/support/Process.h"

namespace {

using zktest::BackgroundProcess;
using zktest::ProcessResult;
using zktest::RunLauncher;
using zktest::RunZkMachine;

constexpr const char* kAlreadyRunning =
    "AUDIT: main : An instance of ZKLauncher is already running, bail out";
constexpr const char* kStarting = "AUDIT: main : ZK launcher starting up.";
constexpr const char* kExiting = "AUDIT: main : ZK launcher exiting now.";
constexpr const char* kHolding = "holding the launcher's instance mutex";
constexpr const char* kInitialStatus = "3013";
constexpr int kLaunchers = 4;

int Count(const std::string& text, const std::string& part) {
    int count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

class InstanceGuard : public zktest::MachineTest {
protected:
    // The machine is made here, before any launcher could race to make it.
    void SetUp() override { ASSERT_TRUE(std::filesystem::is_directory(zk::machine::Root())); }

    void RunSensorInstall() {
        ProcessResult result =
            RunLauncher({"--installtype", "GUESTKIT", "--installtask", "SENSOR_INSTALL"});
        EXPECT_EQ(result.exitStatus, 0) << result.err;
    }

    std::string VmLog() {
        ProcessResult result = RunZkMachine({"log"});
        EXPECT_EQ(result.exitStatus, 0) << result.err;
        return result.out;
    }

    std::string GuestStatus() {
        ProcessResult result = RunZkMachine({"guestinfo", "get", "Zk.InstallStatus"});
        std::string value = result.out;
        while (!value.empty() && (value.back() == '\n' || value.back() == '\r')) {
            value.pop_back();
        }
        return value;
    }

    void SetGuestStatus(const std::string& value) {
        ProcessResult result = RunZkMachine({"guestinfo", "set", "Zk.InstallStatus", value});
        ASSERT_EQ(result.exitStatus, 0) << result.err;
    }

    // The machine's named objects: none is left once every holder is gone.
    std::vector<std::string> Objects() {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(machine.root() / "objects")) {
            std::string name = entry.path().filename().string();
            if (name.find_first_not_of("0123456789abcdef") == std::string::npos) {
                names.push_back(name);
            }
        }
        return names;
    }

    std::unique_ptr<BackgroundProcess> Hold() {
        auto holder = std::make_unique<BackgroundProcess>(
            zktest::BinPath("zkmachine"), std::vector<std::string>{"hold-instance"});
        EXPECT_EQ(holder->ReadLine(), kHolding);
        return holder;
    }
};

TEST_F(InstanceGuard, LaunchersStartedTogetherEachEndWithTheMutexReleased) {
    std::vector<std::thread> launchers;
    for (int i = 0; i < kLaunchers; ++i) {
        launchers.emplace_back([this] { RunSensorInstall(); });
    }
    for (std::thread& launcher : launchers) {
        launcher.join();
    }
    const std::string log = VmLog();
    EXPECT_EQ(Count(log, kStarting), kLaunchers) << log;
    EXPECT_EQ(Count(log, kExiting), kLaunchers) << log;
    // However they overlapped, at least one made the mutex, and nobody failed in the guard.
    EXPECT_LT(Count(log, kAlreadyRunning), kLaunchers) << log;
    EXPECT_EQ(Count(log, "ERROR: CheckLauncherInstanceExists"), 0) << log;
    // Every one released it: nothing is left on the machine, and the next holder creates it.
    EXPECT_TRUE(Objects().empty());
    std::unique_ptr<BackgroundProcess> holder = Hold();
    EXPECT_EQ(holder->CloseInputAndWait(), 0);
    EXPECT_TRUE(Objects().empty());
}

TEST_F(InstanceGuard, WhileTheMutexIsHeldEveryLauncherBailsOutAfterRewritingTheStatus) {
    std::unique_ptr<BackgroundProcess> holder = Hold();
    ASSERT_EQ(Objects().size(), 1u);
    for (int i = 0; i < kLaunchers; ++i) {
        ASSERT_NO_FATAL_FAILURE(SetGuestStatus("3027"));
        RunSensorInstall();
        EXPECT_EQ(GuestStatus(), kInitialStatus) << "run " << i;
        const std::string log = VmLog();
        EXPECT_EQ(Count(log, kAlreadyRunning), i + 1) << log;
        // The status is published before the guard turns the run away.
        EXPECT_LT(log.rfind("AUDIT: InitZkLauncher : Launcher INIT completed"),
                  log.rfind(kAlreadyRunning))
            << log;
    }

    // A holder that dies takes the mutex with it: the next launcher creates it anew.
    holder->Kill();
    RunSensorInstall();
    const std::string log = VmLog();
    EXPECT_EQ(Count(log, kAlreadyRunning), kLaunchers) << log;
    EXPECT_EQ(Count(log, kExiting), kLaunchers + 1) << log;
    EXPECT_TRUE(Objects().empty());
}

TEST_F(InstanceGuard, HoldInstanceStillHoldsAMutexSomeoneElseMade) {
    std::unique_ptr<BackgroundProcess> first = Hold();
    BackgroundProcess second(zktest::BinPath("zkmachine"), {"hold-instance"});
    EXPECT_EQ(second.ReadLine(), std::string(kHolding) + " (a launcher already held it)");
    // The first holder goes; the second one still keeps launchers off.
    EXPECT_EQ(first->CloseInputAndWait(), 0);
    RunSensorInstall();
    EXPECT_EQ(Count(VmLog(), kAlreadyRunning), 1);
    EXPECT_EQ(second.CloseInputAndWait(), 0);
    EXPECT_TRUE(Objects().empty());
}

} // namespace
