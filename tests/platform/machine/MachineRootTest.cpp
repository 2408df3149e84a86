// Creating a machine: its layout, its defaults, the ZK_MACHINE rules and creation by several
// processes at once.
#include <cstdlib>
#include <fstream>

#include <gtest/gtest.h>

#include "platform/machine/Machine.h"
#include "platform/machine/MachineDefaults.h"
#include "platform/machine/RegistryKeys.h"
#include "platform/machine/RegistryStore.h"
#include "tests/support/ForkedChildren.h"
#include "tests/support/FreshMachine.h"

namespace {

namespace fs = std::filesystem;
using zk::machine::RegistryStore;

// Sets an environment variable for one test and puts the old value back.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) {
            old_ = old;
            had_ = true;
        }
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
        zk::machine::ResetForTests();
    }
    ~ScopedEnv() {
        if (had_)
            setenv(name_.c_str(), old_.c_str(), 1);
        else
            unsetenv(name_.c_str());
        zk::machine::ResetForTests();
    }

private:
    std::string name_, old_;
    bool had_ = false;
};

std::string ReadString(RegistryStore& store, const char* keyPath, const char* name) {
    zk::machine::KeyId key = 0;
    EXPECT_EQ(ERROR_SUCCESS, store.FindKey(RegistryStore::kLocalMachine,
                                           zk::machine::SplitStorePath(keyPath), key));
    zk::machine::RegValue value;
    EXPECT_EQ(ERROR_SUCCESS, store.GetValue(key, name, value)) << name;
    std::string text;
    for (size_t i = 0; i + 1 < value.data.size(); i += 2)
        if (value.data[i] != 0 || value.data[i + 1] != 0)
            text.push_back(static_cast<char>(value.data[i]));
    return text;
}

class MachineRootTest : public zktest::MachineTest {};

TEST_F(MachineRootTest, FirstUseCreatesTheLayout) {
    const fs::path& root = zk::machine::Root();
    EXPECT_EQ(machine.root(), root);
    for (const char* folder :
         {"drive_c/Windows/Temp", "drive_c/Windows/System32",
          "drive_c/Program Files/Ostrel/ZkLauncher", "drive_c/ProgramData", "objects", "vm"})
        EXPECT_TRUE(fs::is_directory(root / folder)) << folder;
    EXPECT_TRUE(fs::is_regular_file(root / "registry.db"));
    EXPECT_TRUE(fs::is_regular_file(root / "debug.log"));
    EXPECT_FALSE(fs::exists(root / "registry.db.creating"));
}

TEST_F(MachineRootTest, RegistryHoldsTheWindowsDefaults) {
    zk::machine::Root();
    std::shared_ptr<RegistryStore> store;
    ASSERT_EQ(ERROR_SUCCESS, zk::machine::MachineRegistry(store));
    struct Case {
        const char* name;
        const char* value;
    };
    const Case environment[] = {{"TEMP", "C:\\Windows\\Temp"},
                                {"TMP", "C:\\Windows\\Temp"},
                                {"ProgramFiles", "C:\\Program Files"},
                                {"SystemRoot", "C:\\Windows"},
                                {"ProgramData", "C:\\ProgramData"}};
    for (const Case& c : environment)
        EXPECT_EQ(c.value, ReadString(*store, zk::machine::kEnvironmentKey, c.name));
    EXPECT_EQ("20348", ReadString(*store, zk::machine::kCurrentVersionKey, "CurrentBuildNumber"));

    std::string name = ReadString(*store, zk::machine::kComputerNameKey, "ComputerName");
    EXPECT_FALSE(name.empty());
    EXPECT_LE(name.size(), 15u);
    EXPECT_EQ(name, ReadString(*store, zk::machine::kEnvironmentKey, "COMPUTERNAME"));

    for (const char* storeName : {"ROOT", "CA", "MY", "TrustedPublisher", "Disallowed"}) {
        zk::machine::KeyId key = 0;
        std::string path =
            std::string(zk::machine::kSystemCertificatesKey) + "\\" + storeName + "\\Certificates";
        ASSERT_EQ(ERROR_SUCCESS, store->FindKey(RegistryStore::kLocalMachine,
                                                zk::machine::SplitStorePath(path), key));
        std::vector<std::string> subkeys;
        ASSERT_EQ(ERROR_SUCCESS, store->ListSubkeys(key, subkeys));
        EXPECT_TRUE(subkeys.empty()) << storeName;
    }
}

TEST_F(MachineRootTest, MachinesGetDifferentComputerNames) {
    zktest::FreshMachine other;
    EXPECT_NE(zk::machine::DefaultComputerName(machine.root()),
              zk::machine::DefaultComputerName(other.root()));
}

TEST_F(MachineRootTest, AnExistingMachineKeepsItsState) {
    std::string error;
    ASSERT_TRUE(zk::machine::EnsureCreated(machine.root(), error)) << error;
    std::shared_ptr<RegistryStore> store;
    ASSERT_EQ(ERROR_SUCCESS, zk::machine::MachineRegistry(store));
    zk::machine::KeyId key = 0;
    ASSERT_EQ(ERROR_SUCCESS,
              store->FindKey(RegistryStore::kLocalMachine,
                             zk::machine::SplitStorePath(zk::machine::kEnvironmentKey), key));
    ASSERT_EQ(ERROR_SUCCESS, store->SetValue(key, "TEMP", REG_SZ, {'D', 0, ':', 0, 0, 0}));
    store.reset();

    ASSERT_TRUE(zk::machine::EnsureCreated(machine.root(), error)) << error;
    zk::machine::ResetForTests();
    ASSERT_EQ(ERROR_SUCCESS, zk::machine::MachineRegistry(store));
    EXPECT_EQ("D:", ReadString(*store, zk::machine::kEnvironmentKey, "TEMP"));
}

TEST_F(MachineRootTest, CreationInterruptedBeforeTheRegistryIsFinishedLater) {
    // A process that died while creating leaves folders and a half-made store behind.
    fs::create_directories(machine.root() / "drive_c");
    std::ofstream(machine.root() / "registry.db.creating") << "half written";
    std::string error;
    ASSERT_TRUE(zk::machine::EnsureCreated(machine.root(), error)) << error;
    EXPECT_FALSE(fs::exists(machine.root() / "registry.db.creating"));
    std::unique_ptr<RegistryStore> store;
    ASSERT_EQ(ERROR_SUCCESS, RegistryStore::Open(machine.root() / "registry.db", store));
    EXPECT_EQ("C:\\Windows\\Temp", ReadString(*store, zk::machine::kEnvironmentKey, "TMP"));
}

TEST_F(MachineRootTest, ARootThatIsAFileIsRefused) {
    std::ofstream(machine.root()) << "not a folder";
    std::string error;
    EXPECT_FALSE(zk::machine::EnsureCreated(machine.root(), error));
    EXPECT_NE(std::string::npos, error.find("not a folder")) << error;
}

TEST_F(MachineRootTest, SeveralProcessesCreatingAtOnceGetOneCompleteMachine) {
    const int kProcesses = 8;
    ASSERT_NO_FATAL_FAILURE(zktest::RunInChildren(kProcesses, [&](int) {
        std::string error;
        bool ok = zk::machine::EnsureCreated(machine.root(), error);
        std::unique_ptr<RegistryStore> store;
        return ok && RegistryStore::Open(machine.root() / "registry.db", store) == ERROR_SUCCESS;
    }));
    std::unique_ptr<RegistryStore> store;
    ASSERT_EQ(ERROR_SUCCESS, RegistryStore::Open(machine.root() / "registry.db", store));
    zk::machine::KeyId key = 0;
    ASSERT_EQ(ERROR_SUCCESS,
              store->FindKey(RegistryStore::kLocalMachine,
                             zk::machine::SplitStorePath(zk::machine::kEnvironmentKey), key));
    std::vector<zk::machine::RegValue> values;
    ASSERT_EQ(ERROR_SUCCESS, store->ListValues(key, values));
    EXPECT_EQ("C:\\Windows\\Temp", ReadString(*store, zk::machine::kEnvironmentKey, "TEMP"));
    EXPECT_GE(values.size(), 20u);
}

using MachineRootDeathTest = MachineRootTest;

TEST_F(MachineRootDeathTest, ARootWhoseParentIsMissingExitsWithStatus3) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    std::string missing = (machine.root() / "no-such-folder" / "machine").string();
    ScopedEnv env("ZK_MACHINE", missing.c_str());
    EXPECT_EXIT(zk::machine::Root(), testing::ExitedWithCode(3),
                "^ZK_MACHINE: .*no-such-folder.* does not exist\n$");
    EXPECT_FALSE(fs::exists(machine.root() / "no-such-folder"));
}

TEST_F(MachineRootTest, WithoutZkMachineAPerUserRootIsMadeWithItsParents) {
    fs::path home = machine.root().parent_path() / "home";
    fs::create_directories(home);
    ScopedEnv xdg("XDG_DATA_HOME", nullptr);
    ScopedEnv homeEnv("HOME", home.c_str());
    ScopedEnv env("ZK_MACHINE", nullptr);
    fs::path expected = home / ".local" / "share" / "zkmachine" / "default";
    EXPECT_EQ(expected, zk::machine::Root());
    EXPECT_TRUE(fs::is_regular_file(expected / "registry.db"));
}

TEST_F(MachineRootTest, ARelativeOrSlashEndedRootIsTheSameMachine) {
    std::string withSlash = machine.root().string() + "/";
    ScopedEnv env("ZK_MACHINE", withSlash.c_str());
    EXPECT_EQ(machine.root(), zk::machine::Root());
}

} // namespace
