// The real launcher's INIT and CLEANUP tasks on fresh machines, checked the way an operator
// would: with zkmachine's reg, guestinfo, log, status and products commands.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/FreshMachine.h"
#include "tests/support/Process.h"

namespace {

using zktest::ProcessResult;
using zktest::RunLauncher;
using zktest::RunZkMachine;

constexpr const char* kLauncherKey = "HKLM\\SOFTWARE\\Ostrel, Inc.\\ZkLauncher";
constexpr const char* kSensorUpgrade = "{5e0c2a47-93d1-4b8f-a6e2-0d7c41f98b35}";
constexpr const char* kProductA = "{6B1F0D2E-3C4A-4F5B-8E7D-9A0B1C2D3E4F}";
constexpr const char* kProductB = "{7C2A1E3F-4D5B-4A6C-9F8E-0B1C2D3E4F5A}";

constexpr const char* kInitCompleted = "AUDIT: InitZkLauncher : Launcher INIT completed";
constexpr const char* kAlreadyInstalled = "AUDIT: InitZkLauncher : Sensor is already installed";
constexpr const char* kProductInstalled = "AUDIT: IsProductInstalled : Product is installed";
constexpr const char* kCleanUpCompleted = "AUDIT: CleanUp : Launcher cleanup completed";
constexpr const char* kCleanUpFailed =
    "ERROR: CleanUpRegPath : ZKlauncher Registry cleanup failed 2";

int Count(const std::string& text, const std::string& part) {
    int count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

class InitCleanup : public ::testing::Test {
protected:
    // Starts over on another fresh machine (for tables of cases).
    void NewMachine() {
        machine_.reset();
        machine_ = std::make_unique<zktest::FreshMachine>();
    }

    // The launcher with a task; "" for no install type (a filler option keeps the word count).
    void Run(const std::string& type, const std::string& task) {
        std::vector<std::string> args;
        if (type.empty())
            args = {"--installtask", task, "--pkgurl", "https://unused.example.test/"};
        else
            args = {"--installtype", type, "--installtask", task};
        ProcessResult result = RunLauncher(args);
        ASSERT_EQ(result.exitStatus, 0) << result.err;
    }

    void MustSucceed(const std::vector<std::string>& args) {
        ProcessResult result = RunZkMachine(args);
        ASSERT_EQ(result.exitStatus, 0) << result.err;
    }

    // The data column of `reg query KEY /v NAME`; nothing when the key or value is missing.
    std::optional<std::string> RegistryValue(const std::string& key, const std::string& name) {
        ProcessResult result = RunZkMachine({"reg", "query", key, "/v", name});
        if (result.exitStatus != 0)
            return std::nullopt;
        std::istringstream lines(result.out);
        for (std::string line; std::getline(lines, line);) {
            std::istringstream words(line);
            std::string valueName, type, data;
            if (words >> valueName >> type >> data && valueName == name)
                return data;
        }
        ADD_FAILURE() << "no line for " << name << " in:\n" << result.out;
        return std::nullopt;
    }

    bool KeyExists(const std::string& key) {
        return RunZkMachine({"reg", "query", key}).exitStatus == 0;
    }

    // The variable's value; nothing when it has none.
    std::optional<std::string> GuestInfo(const std::string& name) {
        ProcessResult result = RunZkMachine({"guestinfo", "get", name});
        if (result.exitStatus == 1)
            return std::nullopt;
        EXPECT_EQ(result.exitStatus, 0) << result.err;
        std::string value = result.out;
        if (!value.empty() && value.back() == '\n')
            value.pop_back();
        return value;
    }

    // The launcher's log: the log file for FLEETX, the hypervisor's log for every other run.
    std::string Log(const std::string& type) {
        if (type != "FLEETX")
            return RunZkMachine({"log"}).out;
        std::ifstream in(machine_->DriveC("Program Files/Ostrel/ZkLauncher/ZkLauncher.log"));
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    std::string Status() {
        ProcessResult result = RunZkMachine({"status"});
        EXPECT_EQ(result.exitStatus, 0) << result.err;
        return result.out;
    }

    void RegisterProduct(const char* product, bool advertised = false) {
        std::vector<std::string> args = {"products", "register", product, kSensorUpgrade};
        if (advertised)
            args.push_back("--advertised");
        MustSucceed(args);
    }

private:
    std::unique_ptr<zktest::FreshMachine> machine_ = std::make_unique<zktest::FreshMachine>();
};

struct TypeCase {
    const char* type; // "" for none
    bool guestInfo;   // whether the run publishes to guest info
};

const TypeCase kTypes[] = {{"GUESTKIT", true}, {"FLEETX", false}, {"", false}};

TEST_F(InitCleanup, InitAndCleanUpPublishWhereTheInstallTypeSays) {
    for (const TypeCase& c : kTypes) {
        SCOPED_TRACE(*c.type ? c.type : "no install type");
        NewMachine();
        MustSucceed({"guestinfo", "set", "Zk.LauncherVersion", "untouched"});
        MustSucceed({"guestinfo", "set", "Zk.InstallStatus", "untouched"});

        ASSERT_NO_FATAL_FAILURE(Run(c.type, "INIT"));
        EXPECT_EQ(RegistryValue(kLauncherKey, "Zk.LauncherVersion"),
                  std::optional<std::string>("1.3.1"));
        EXPECT_EQ(RegistryValue(kLauncherKey, "Zk.InstallStatus"),
                  std::optional<std::string>("0xbc5"));
        std::string guestVersion = c.guestInfo ? "1.3.1" : "untouched";
        std::string guestStatus = c.guestInfo ? "3013" : "untouched";
        EXPECT_EQ(GuestInfo("Zk.LauncherVersion"), std::optional<std::string>(guestVersion));
        EXPECT_EQ(GuestInfo("Zk.InstallStatus"), std::optional<std::string>(guestStatus));
        std::string log = Log(c.type);
        EXPECT_EQ(Count(log, kInitCompleted), 1) << log;
        EXPECT_EQ(Count(log, "DEBUG:"), 0) << "the default threshold admits no DEBUG line";
        std::string status = Status();
        EXPECT_EQ(Count(status, "registry:   3013 STATUS_LAUNCHER_INITIALIZED\n"), 1) << status;
        EXPECT_EQ(Count(status, "guest info: 3013 STATUS_LAUNCHER_INITIALIZED\n"),
                  c.guestInfo ? 1 : 0)
            << status;

        ASSERT_NO_FATAL_FAILURE(Run(c.type, "CLEANUP"));
        EXPECT_FALSE(KeyExists(kLauncherKey));
        EXPECT_TRUE(KeyExists("HKLM\\SOFTWARE\\Ostrel, Inc."));
        if (c.guestInfo) {
            EXPECT_EQ(GuestInfo("Zk.LauncherVersion"), std::nullopt);
            EXPECT_EQ(GuestInfo("Zk.InstallStatus"), std::nullopt);
        } else {
            EXPECT_EQ(GuestInfo("Zk.LauncherVersion"), std::optional<std::string>("untouched"));
            EXPECT_EQ(GuestInfo("Zk.InstallStatus"), std::optional<std::string>("untouched"));
        }
        log = Log(c.type);
        EXPECT_EQ(Count(log, kCleanUpCompleted), 1) << log;
        EXPECT_EQ(Count(log, kCleanUpFailed), 0) << log;
        status = Status();
        EXPECT_EQ(Count(status, "registry:   none"), 1) << status;
    }
}

TEST_F(InitCleanup, InstalledProductIsPublishedAs3026) {
    ASSERT_NO_FATAL_FAILURE(RegisterProduct(kProductA));
    ASSERT_NO_FATAL_FAILURE(Run("GUESTKIT", "INIT"));

    EXPECT_EQ(RegistryValue(kLauncherKey, "Zk.InstallStatus"), std::optional<std::string>("0xbd2"));
    EXPECT_EQ(GuestInfo("Zk.InstallStatus"), std::optional<std::string>("3026"));
    EXPECT_EQ(GuestInfo("Zk.LauncherVersion"), std::optional<std::string>("1.3.1"));
    std::string log = Log("GUESTKIT");
    EXPECT_EQ(Count(log, kProductInstalled), 1) << log;
    EXPECT_EQ(Count(log, kAlreadyInstalled), 1) << log;
    EXPECT_EQ(Count(log, kInitCompleted), 1) << log;
    EXPECT_LT(log.find(kAlreadyInstalled), log.find(kInitCompleted));
    std::string status = Status();
    EXPECT_EQ(Count(status, "3026 STATUS_ALREADY_INSTALLED\n"), 2) << status;
}

TEST_F(InitCleanup, InstalledProductWithoutInstallTypeKeeps3013) {
    ASSERT_NO_FATAL_FAILURE(RegisterProduct(kProductA));
    ASSERT_NO_FATAL_FAILURE(Run("", "INIT"));

    EXPECT_EQ(RegistryValue(kLauncherKey, "Zk.InstallStatus"), std::optional<std::string>("0xbc5"));
    std::string log = Log("");
    EXPECT_EQ(Count(log, kAlreadyInstalled), 1) << log;
    EXPECT_EQ(Count(log, "ERROR: SetInstallProgress : Invalid installation type selected"), 1)
        << log;
}

TEST_F(InitCleanup, EveryInstalledProductOfTheUpgradeCodeIsLogged) {
    ASSERT_NO_FATAL_FAILURE(RegisterProduct(kProductA));
    ASSERT_NO_FATAL_FAILURE(RegisterProduct(kProductB));
    ASSERT_NO_FATAL_FAILURE(Run("FLEETX", "INIT"));

    std::string log = Log("FLEETX");
    EXPECT_EQ(Count(log, kProductInstalled), 2) << log;
    EXPECT_EQ(Count(log, kAlreadyInstalled), 1) << log;
    EXPECT_EQ(RegistryValue(kLauncherKey, "Zk.InstallStatus"), std::optional<std::string>("0xbd2"));
    EXPECT_EQ(GuestInfo("Zk.InstallStatus"), std::nullopt);
}

TEST_F(InitCleanup, AdvertisedProductIsNotInstalled) {
    ASSERT_NO_FATAL_FAILURE(RegisterProduct(kProductA, true));
    ASSERT_NO_FATAL_FAILURE(Run("GUESTKIT", "INIT"));

    EXPECT_EQ(RegistryValue(kLauncherKey, "Zk.InstallStatus"), std::optional<std::string>("0xbc5"));
    EXPECT_EQ(GuestInfo("Zk.InstallStatus"), std::optional<std::string>("3013"));
    std::string log = Log("GUESTKIT");
    EXPECT_EQ(Count(log, kProductInstalled), 0) << log;
    EXPECT_EQ(Count(log, kAlreadyInstalled), 0) << log;
    EXPECT_EQ(Count(log, kInitCompleted), 1) << log;
}

TEST_F(InitCleanup, CleanUpOfAMachineWithoutTheKey) {
    struct Case {
        const char* type;
        bool parentKey; // "SOFTWARE\Ostrel, Inc." exists without the launcher's key
        bool guestInfo;
    };
    const Case cases[] = {
        {"GUESTKIT", true, true},
        {"GUESTKIT", false, true},
        {"FLEETX", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.type << (c.parentKey ? " with" : " without") << " the parent key");
        NewMachine();
        if (c.parentKey)
            MustSucceed({"reg", "add", "HKLM\\SOFTWARE\\Ostrel, Inc.", "/v", "Other", "/t",
                         "REG_SZ", "/d", "kept", "/f"});
        MustSucceed({"guestinfo", "set", "Zk.InstallStatus", "3016"});

        ASSERT_NO_FATAL_FAILURE(Run(c.type, "CLEANUP"));
        std::string log = Log(c.type);
        // Only a failed delete is logged; a missing parent key fails silently at its open.
        EXPECT_EQ(Count(log, kCleanUpFailed), c.parentKey ? 1 : 0) << log;
        EXPECT_EQ(Count(log, kCleanUpCompleted), 1) << log;
        EXPECT_EQ(GuestInfo("Zk.InstallStatus"),
                  c.guestInfo ? std::nullopt : std::optional<std::string>("3016"));
        if (c.parentKey) {
            EXPECT_EQ(RegistryValue("HKLM\\SOFTWARE\\Ostrel, Inc.", "Other"),
                      std::optional<std::string>("kept"));
        }
        EXPECT_FALSE(KeyExists(kLauncherKey));
    }
}

TEST_F(InitCleanup, LogLevel16ShowsTheDebugLines) {
    MustSucceed({"reg", "add", kLauncherKey, "/v", "launcher_log_level", "/t", "REG_DWORD", "/d",
                 "16", "/f"});
    MustSucceed(
        {"reg", "add", kLauncherKey, "/v", "DisableZKInstall", "/t", "REG_DWORD", "/d", "1", "/f"});
    ASSERT_NO_FATAL_FAILURE(RegisterProduct(kProductA));
    ASSERT_NO_FATAL_FAILURE(Run("GUESTKIT", "INIT"));
    std::string log = Log("GUESTKIT");
    for (const char* line : {
             "DEBUG: InitZkRegEntries : Set Launcher version in registry",
             "DEBUG: SetInstallProgress : Set guestInfo install progress 3026",
             "DEBUG: _SetRegInstallProgress : Set REG install progress 3026",
             "DEBUG: SetInstallProgress : Set REG install progress 3026",
         })
        EXPECT_EQ(Count(log, line), 1) << line << "\n" << log;

    ASSERT_NO_FATAL_FAILURE(Run("GUESTKIT", "CLEANUP"));
    log = Log("GUESTKIT");
    for (const char* line : {
             "DEBUG: CleanUpRegPath : Cleaned Launcher version from registry",
             "DEBUG: CleanUpGuestInfoZkLauncherVer : Deleted guestInfo Launcher version",
             "DEBUG: CleanUpGuestInfoZkLauncherStatus : Deleted guestInfo Sensor install status",
         })
        EXPECT_EQ(Count(log, line), 1) << line << "\n" << log;
    // The switches lived in the deleted key.
    EXPECT_FALSE(KeyExists(kLauncherKey));

    // So the next run is back at the default threshold.
    ASSERT_NO_FATAL_FAILURE(Run("GUESTKIT", "INIT"));
    log = Log("GUESTKIT");
    EXPECT_EQ(Count(log, "DEBUG: InitZkRegEntries : Set Launcher version in registry"), 1) << log;
}

TEST_F(InitCleanup, ProductsListsEachRegistrationWithItsState) {
    // Registered out of order: the listing is sorted by product code.
    ASSERT_NO_FATAL_FAILURE(RegisterProduct(kProductB, true));
    MustSucceed({"products", "register", kProductA, kSensorUpgrade, "--name", "Ostrel Sensor",
                 "--version", "3.1.2600"});
    ProcessResult result = RunZkMachine({"products"});
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    // The version column is as wide as its longest entry; a product without a name shows "-".
    const std::string upgrade = "{5E0C2A47-93D1-4B8F-A6E2-0D7C41F98B35}";
    EXPECT_EQ(result.out, std::string("Product code                            ") +
                              "Upgrade code                            State       Version   "
                              "Name\n" +
                              kProductA + "  " + upgrade +
                              "  installed   3.1.2600  Ostrel Sensor\n" + kProductB + "  " +
                              upgrade + "  advertised  1.0.0     -\n");
}

TEST_F(InitCleanup, ProductsRegisterRefusesMalformedInput) {
    const std::vector<std::vector<std::string>> cases = {
        {"products", "register", "{6B1F0D2E-3C4A-4F5B-8E7D-9A0B1C2D3E4}", kSensorUpgrade},
        {"products", "register", kProductA, "5e0c2a47-93d1-4b8f-a6e2-0d7c41f98b35"},
        {"products", "register", kProductA},
        {"products", "register", kProductA, kSensorUpgrade, "--installed"},
        {"products", "register", kProductA, kSensorUpgrade, kProductB},
        {"products", "register", kProductA, kSensorUpgrade, "--version", "1.0.70000"},
        {"products", "register", kProductA, kSensorUpgrade, "--name"},
        {"products", "unregister", kProductA},
    };
    for (const std::vector<std::string>& args : cases) {
        SCOPED_TRACE(args.back());
        ProcessResult result = RunZkMachine(args);
        EXPECT_EQ(result.exitStatus, 2);
        EXPECT_EQ(Count(result.err, "\n"), 1) << result.err;
        EXPECT_EQ(result.err.rfind("zkmachine: ", 0), 0u) << result.err;
    }
    ProcessResult listed = RunZkMachine({"products"});
    EXPECT_EQ(listed.out, "No products are registered.\n");
}

} // namespace
