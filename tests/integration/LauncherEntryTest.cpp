// The real launcher binary: its command line, what it prints, its exit status and the log lines
// of a run, each on a fresh machine.
#include <filesystem>
#include <map>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <windows.h>

#include "tests/support/FreshMachine.h"
#include "tests/support/Process.h"

namespace {

namespace fs = std::filesystem;

const std::string kUsageTail = " --installtype <GUESTKIT|FLEETX> --installtask "
                               "<SENSOR_INSTALL|INIT|CLEANUP> --pkgurl <url> --cfgurl <url>\n";
const std::string kLinePrefix =
    R"(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.00Z:\[PID\]-\d+ :ZKLAUNCHER: )";
const std::string kStartLine = "AUDIT: main : ZK launcher starting up. Version: 1.3.1 build-\\d+\n";
const std::string kExitLine = "AUDIT: main : ZK launcher exiting now. Version: 1.3.1 build-\\d+\n";
const std::string kInitLine = "AUDIT: InitZkLauncher : Launcher INIT completed\n";
const std::string kCleanUpLine = "AUDIT: CleanUp : Launcher cleanup completed\n";

class LauncherEntry : public zktest::MachineTest {
protected:
    fs::path LogFile() const {
        return machine.DriveC("Program Files/Ostrel/ZkLauncher/ZkLauncher.log");
    }

    std::string Log() const {
        std::ifstream in(LogFile(), std::ios::binary);
        std::stringstream content;
        content << in.rdbuf();
        return content.str();
    }

    // The log holds exactly these lines (regular expressions without the line prefix).
    void ExpectLogLines(const std::vector<std::string>& lines, const std::string& what) const {
        std::string pattern;
        for (const auto& line : lines) {
            pattern += kLinePrefix + line;
        }
        const std::string log = Log();
        EXPECT_TRUE(std::regex_match(log, std::regex(pattern))) << what << "\n" << log;
    }

    static bool LauncherKeyExists() {
        HKEY key = nullptr;
        const LSTATUS status = RegOpenKeyExA(
            HKEY_LOCAL_MACHINE, "SOFTWARE\\Ostrel, Inc.\\ZkLauncher", 0, KEY_READ, &key);
        if (status == ERROR_SUCCESS) {
            RegCloseKey(key);
        }
        return status == ERROR_SUCCESS;
    }

    static zktest::ProcessResult Run(const std::vector<std::string>& args,
                                     const std::map<std::string, std::string>& env = {}) {
        zktest::ProcessResult result = zktest::RunLauncher(args, env);
        EXPECT_EQ(result.exitStatus, 0) << "the launcher always exits with 0";
        EXPECT_EQ(result.err, "");
        return result;
    }
};

TEST_F(LauncherEntry, FewerThanFiveWordsPrintTheUsageAndRunNothing) {
    const std::vector<std::vector<std::string>> shortLines = {
        {"--installtype=GUESTKIT", "--installtask=INIT"},
        {},
        {"--installtype", "FLEETX", "--installtask"},
    };
    for (const auto& args : shortLines) {
        const zktest::ProcessResult result = Run(args);
        EXPECT_EQ(result.out, "Usage:\n" + zktest::BinPath("ZkLauncher") + kUsageTail);
        EXPECT_FALSE(fs::exists(LogFile()));
        EXPECT_FALSE(LauncherKeyExists());
    }
}

TEST_F(LauncherEntry, RefusedCommandLinesAreSilent) {
    const std::vector<std::vector<std::string>> refused = {
        {"--install", "GUESTKIT", "--installtask", "INIT"},
        {"--installtype", "FLEETX", "--installt", "INIT"},
        {"--installtype", "WINDOWS", "--installtask", "INIT"},
        {"--installtype", "FLEETX", "--installtask", "REBOOT"},
        {"--installtype", "FLEETX", "--installtask", "INIT", "--pkgurl"},
        {"--installtype", "FLEETX", "--installtask", "INIT", "--force", "yes"},
    };
    for (const auto& args : refused) {
        const zktest::ProcessResult result = Run(args);
        EXPECT_EQ(result.out, "") << args[2];
        EXPECT_FALSE(fs::exists(LogFile())) << args[2];
        EXPECT_FALSE(LauncherKeyExists()) << args[2];
    }
}

TEST_F(LauncherEntry, FleetxRunWithoutATaskLogsItsStartAndExit) {
    const zktest::ProcessResult result =
        Run({"--installtype", "FLEETX", "--pkgurl", "https://example.test/Sensor_Setup.msi"});
    EXPECT_EQ(result.out, "");
    ExpectLogLines({kStartLine, kExitLine}, "no task");
    EXPECT_FALSE(LauncherKeyExists());
}

struct TaskCase {
    const char* what;
    std::vector<std::string> args;
    std::map<std::string, std::string> env;
    std::vector<std::string> lines; // between the start and exit lines
};

TEST_F(LauncherEntry, OptionFormsChooseTheTask) {
    const std::vector<TaskCase> cases = {
        {"single hyphens and prefixes",
         {"-installty", "FLEETX", "-installta", "init"},
         {},
         {kInitLine}},
        {"equals form",
         {"--installtype=fleetx", "--installtask=INIT", "--pkgurl=a", "--cfgurl=b"},
         {},
         {kInitLine}},
        {"last of two tasks wins",
         {"--installtype", "FLEETX", "--installtask", "INIT", "--installtask", "CLEANUP"},
         {},
         {kCleanUpLine}},
        {"words between options are skipped",
         {"--installtype", "FLEETX", "stray", "--installtask", "INIT"},
         {},
         {kInitLine}},
        {"POSIXLY_CORRECT stops at the first other word",
         {"--installtype", "FLEETX", "stray", "--installtask", "INIT"},
         {{"POSIXLY_CORRECT", "1"}},
         {}},
    };
    for (const auto& c : cases) {
        fs::remove(LogFile());
        const zktest::ProcessResult result = Run(c.args, c.env);
        EXPECT_EQ(result.out, "") << c.what;
        std::vector<std::string> lines = {kStartLine};
        lines.insert(lines.end(), c.lines.begin(), c.lines.end());
        lines.push_back(kExitLine);
        ExpectLogLines(lines, c.what);
    }
}

TEST_F(LauncherEntry, LastTaskWinsInBothOrders) {
    Run({"--installtype", "FLEETX", "--installtask", "CLEANUP", "--installtask", "INIT"});
    EXPECT_TRUE(LauncherKeyExists());
    Run({"--installtype", "FLEETX", "--installtask", "INIT", "--installtask", "CLEANUP"});
    EXPECT_FALSE(LauncherKeyExists());
}

TEST_F(LauncherEntry, FleetxRunsAppendToTheSameLog) {
    Run({"--installtype", "FLEETX", "--installtask", "INIT"});
    Run({"--installtype", "FLEETX", "--installtask", "CLEANUP"});
    ExpectLogLines({kStartLine, kInitLine, kExitLine, kStartLine, kCleanUpLine, kExitLine},
                   "two runs");
}

TEST_F(LauncherEntry, GuestkitRunLogsToTheHypervisor) {
    Run({"--installtype", "GUESTKIT", "--installtask", "INIT"});
    EXPECT_FALSE(fs::exists(LogFile()));
    const zktest::ProcessResult log = zktest::RunZkMachine({"log"});
    ASSERT_EQ(log.exitStatus, 0) << log.err;
    const std::string record = R"(\S+ ZKLAUNCHER: )";
    const std::string pattern = record + kStartLine + record + kInitLine + record + kExitLine;
    EXPECT_TRUE(std::regex_match(log.out, std::regex(pattern))) << log.out;
}

} // namespace
