// The real zkmachine binary on a fresh machine: init, reg query/add/delete printing like
// reg.exe, debug, and bad input refused with one line and the store left unchanged.
#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

#include <windows.h>

#include "platform/machine/Machine.h"
#include "tests/support/FreshMachine.h"
#include "tests/support/Process.h"

namespace {

using zktest::RunZkMachine;

constexpr const char* kKey = "HKLM\\SOFTWARE\\Ostrel, Inc.\\ZkLauncher";
constexpr const char* kLongKey = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Ostrel, Inc.\\ZkLauncher";

std::string ReadAll(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

size_t LineCount(const std::string& text) {
    return static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
}

class ZkMachineRegTest : public zktest::MachineTest {
protected:
    void Add(std::vector<std::string> args) {
        args.insert(args.begin(), {"reg", "add"});
        zktest::ProcessResult result = RunZkMachine(args);
        ASSERT_EQ(0, result.exitStatus) << result.err;
        EXPECT_EQ("The operation completed successfully.\n", result.out);
    }
};

TEST_F(ZkMachineRegTest, InitCreatesTheMachineAndPrintsItsRoot) {
    zktest::ProcessResult result = RunZkMachine({"init"});
    ASSERT_EQ(0, result.exitStatus) << result.err;
    EXPECT_EQ(machine.root().string() + "\n", result.out);
    EXPECT_TRUE(std::filesystem::is_regular_file(machine.root() / "registry.db"));
    EXPECT_EQ(0, RunZkMachine({"init"}).exitStatus); // an existing machine is fine
}

TEST_F(ZkMachineRegTest, InitRefusesARootWhoseParentIsMissing) {
    std::string missing = (machine.root() / "absent" / "machine").string();
    zktest::ProcessResult result =
        zktest::RunProcess(zktest::BinPath("zkmachine"), {"init"}, {{"ZK_MACHINE", missing}});
    EXPECT_EQ(3, result.exitStatus);
    EXPECT_EQ(1u, LineCount(result.err)) << result.err;
    EXPECT_NE(std::string::npos, result.err.find("does not exist")) << result.err;
    EXPECT_FALSE(std::filesystem::exists(machine.root() / "absent"));
}

TEST_F(ZkMachineRegTest, DwordAndStringRoundTripAsRegExePrintsThem) {
    Add({kKey, "/v", "Zk.InstallStatus", "/t", "REG_DWORD", "/d", "3013", "/f"});
    Add({kKey, "/v", "Zk.LauncherVersion", "/t", "REG_SZ", "/d", "1.3.1", "/f"});

    zktest::ProcessResult one = RunZkMachine({"reg", "query", kKey, "/v", "Zk.InstallStatus"});
    ASSERT_EQ(0, one.exitStatus) << one.err;
    EXPECT_EQ(std::string("\n") + kLongKey + "\n    Zk.InstallStatus    REG_DWORD    0xbc5\n\n",
              one.out);

    zktest::ProcessResult all =
        RunZkMachine({"reg", "query", "HKEY_LOCAL_MACHINE\\SOFTWARE\\Ostrel, Inc.\\ZkLauncher"});
    ASSERT_EQ(0, all.exitStatus) << all.err;
    EXPECT_EQ(std::string("\n") + kLongKey +
                  "\n    Zk.InstallStatus    REG_DWORD    0xbc5\n    Zk.LauncherVersion    REG_SZ  "
                  "  1.3.1\n\n",
              all.out);

    // What the tool wrote is what the Windows calls read.
    HKEY key = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Ostrel, Inc.\\ZkLauncher",
                                           0, KEY_READ, &key));
    DWORD status = 0, size = sizeof status, type = 0;
    ASSERT_EQ(ERROR_SUCCESS, RegQueryValueExA(key, "Zk.InstallStatus", nullptr, &type,
                                              reinterpret_cast<BYTE*>(&status), &size));
    EXPECT_EQ(3013u, status);
    char version[16];
    size = sizeof version;
    ASSERT_EQ(ERROR_SUCCESS, RegQueryValueExA(key, "Zk.LauncherVersion", nullptr, &type,
                                              reinterpret_cast<BYTE*>(version), &size));
    EXPECT_STREQ("1.3.1", version);
    RegCloseKey(key);
}

TEST_F(ZkMachineRegTest, EveryTypePrintsInRegExeForm) {
    struct Case {
        const char* type;
        const char* data;
        const char* printed;
    };
    const Case cases[] = {
        {"REG_SZ", "C:\\Program Files", "C:\\Program Files"},
        {"REG_EXPAND_SZ", "%SystemRoot%\\Temp", "%SystemRoot%\\Temp"},
        {"REG_DWORD", "0xBC5", "0xbc5"},
        {"REG_QWORD", "0x100000000", "0x100000000"},
        {"REG_BINARY", "00ff10", "00FF10"},
        {"reg_multi_sz", "one\\0two", "one\\0two"},
    };
    for (const Case& c : cases) {
        Add({kKey, "/v", "V", "/t", c.type, "/d", c.data, "/f"});
        zktest::ProcessResult result = RunZkMachine({"reg", "query", kKey, "/v", "v"});
        ASSERT_EQ(0, result.exitStatus) << result.err;
        std::string typeName = c.type;
        for (char& ch : typeName)
            ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        EXPECT_EQ(std::string("\n") + kLongKey + "\n    V    " + typeName + "    " + c.printed +
                      "\n\n",
                  result.out)
            << c.type;
    }
}

TEST_F(ZkMachineRegTest, QueryListsSubkeysAndDeleteRemovesKeysAndValues) {
    Add({"HKLM\\SOFTWARE\\ZkTest\\Child", "/f"});
    Add({"HKLM\\SOFTWARE\\ZkTest", "/v", "Keep", "/d", "x", "/f"});
    Add({"HKLM\\SOFTWARE\\ZkTest", "/v", "Drop", "/d", "y", "/f"});
    zktest::ProcessResult query = RunZkMachine({"reg", "query", "HKLM\\SOFTWARE\\ZkTest"});
    EXPECT_EQ("\nHKEY_LOCAL_MACHINE\\SOFTWARE\\ZkTest\n    Keep    REG_SZ    x\n    Drop    REG_SZ "
              "   y\n\n"
              "HKEY_LOCAL_MACHINE\\SOFTWARE\\ZkTest\\Child\n",
              query.out);

    EXPECT_EQ(
        0,
        RunZkMachine({"reg", "delete", "HKLM\\SOFTWARE\\ZkTest", "/v", "drop", "/f"}).exitStatus);
    EXPECT_EQ(1, RunZkMachine({"reg", "query", "HKLM\\SOFTWARE\\ZkTest", "/v", "Drop"}).exitStatus);
    EXPECT_EQ(0, RunZkMachine({"reg", "delete", "HKLM\\SOFTWARE\\ZkTest", "/f"}).exitStatus);
    zktest::ProcessResult gone = RunZkMachine({"reg", "query", "HKLM\\SOFTWARE\\ZkTest\\Child"});
    EXPECT_EQ(1, gone.exitStatus);
    EXPECT_EQ(1u, LineCount(gone.err)) << gone.err;
    EXPECT_EQ(1, RunZkMachine({"reg", "delete", "HKLM\\SOFTWARE\\ZkTest", "/f"}).exitStatus);
}

TEST_F(ZkMachineRegTest, BadInputGetsOneLineAndChangesNothing) {
    Add({kKey, "/v", "Zk.InstallStatus", "/t", "REG_DWORD", "/d", "1", "/f"});
    const std::filesystem::path store = machine.root() / "registry.db";
    struct Case {
        std::vector<std::string> args;
        int status;
    };
    const Case cases[] = {
        {{"frobnicate"}, 2},
        {{"reg"}, 2},
        {{"reg", "rename", kKey}, 2},
        {{"reg", "query", "HKXX\\SOFTWARE"}, 2},
        {{"reg", "query", "HKLM\\\\SOFTWARE"}, 2},
        {{"reg", "query", kKey, "/v"}, 2},
        {{"reg", "query", kKey, "/bogus"}, 2},
        {{"reg", "add", "HKLM\\SOFTWARE\\New", "/v", "D", "/t", "REG_DWORD", "/d", "4294967296",
          "/f"},
         2},
        {{"reg", "add", "HKLM\\SOFTWARE\\New", "/v", "D", "/t", "REG_DWORD", "/d", "-1", "/f"}, 2},
        {{"reg", "add", "HKLM\\SOFTWARE\\New", "/v", "B", "/t", "REG_BINARY", "/d", "abc", "/f"},
         2},
        {{"reg", "add", "HKLM\\SOFTWARE\\New", "/v", "B", "/t", "REG_BINARY", "/d", "zz", "/f"}, 2},
        {{"reg", "add", "HKLM\\SOFTWARE\\New", "/v", "X", "/t", "REG_FOO", "/d", "1", "/f"}, 2},
        {{"reg", "add", kKey, "/v", "Zk.InstallStatus", "/t", "REG_DWORD", "/d", "2"}, 1}, // no /f
        {{"reg", "add", "HKLM\\NewHive", "/f"}, 1},
        {{"reg", "delete", kKey}, 2}, // no /f
        {{"reg", "delete", "HKLM", "/f"}, 2},
        {{"init", "extra"}, 2},
        {{"debug", "extra"}, 2},
    };
    for (const Case& c : cases) {
        std::string before = ReadAll(store);
        zktest::ProcessResult result = RunZkMachine(c.args);
        std::string label;
        for (const std::string& a : c.args)
            label += a + " ";
        EXPECT_EQ(c.status, result.exitStatus) << label;
        EXPECT_EQ(1u, LineCount(result.err)) << label << result.err;
        EXPECT_EQ("", result.out) << label;
        EXPECT_EQ(before, ReadAll(store)) << label;
    }
    zktest::ProcessResult query = RunZkMachine({"reg", "query", kKey, "/v", "Zk.InstallStatus"});
    EXPECT_NE(std::string::npos, query.out.find("REG_DWORD    0x1\n")) << query.out;
}

TEST_F(ZkMachineRegTest, ADamagedStoreIsReportedAndLeftAsItIs) {
    ASSERT_EQ(0, RunZkMachine({"init"}).exitStatus);
    const std::filesystem::path store = machine.root() / "registry.db";
    const std::string damaged = "this is not a registry store\n" + std::string(4096, '\x5a');
    std::ofstream(store, std::ios::binary | std::ios::trunc) << damaged;
    const std::vector<std::vector<std::string>> commands = {
        {"reg", "query", kKey},
        {"reg", "add", kKey, "/v", "X", "/d", "1", "/f"},
        {"reg", "delete", kKey, "/f"},
        {"init"},
    };
    for (const auto& args : commands) {
        zktest::ProcessResult result = RunZkMachine(args);
        EXPECT_NE(0, result.exitStatus) << args[0];
        EXPECT_LT(result.exitStatus, 128) << "crashed: " << args[0];
        EXPECT_EQ(1u, LineCount(result.err)) << result.err;
        EXPECT_NE(std::string::npos, result.err.find("damaged")) << result.err;
        EXPECT_EQ(damaged, ReadAll(store)) << args[0];
    }
}

TEST_F(ZkMachineRegTest, DebugPrintsTheDebugOutputOldestFirst) {
    EXPECT_EQ("", RunZkMachine({"debug"}).out); // a fresh machine has none
    OutputDebugStringA("first\n");
    OutputDebugStringA("second\nwith a second line\n");
    zktest::ProcessResult result = RunZkMachine({"debug"});
    ASSERT_EQ(0, result.exitStatus) << result.err;
    std::string pid = std::to_string(GetCurrentProcessId());
    EXPECT_EQ(pid + " first\n" + pid + " second\n\twith a second line\n", result.out);
}

} // namespace
