// MsiInstallProductA with real packages built by wixl: what lands on the machine, what is
// registered, and that every failure leaves the machine as it was.
#include <gtest/gtest.h>

#include <windows.h>
#include <msi.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "platform/machine/Machine.h"
#include "platform/msi/InstallJournal.h"
#include "platform/msi/InstallerRegistry.h"
#include "platform/msi/ProductRegistry.h"
#include "tests/support/FreshMachine.h"
#include "tests/support/InstalledState.h"
#include "tests/support/Process.h"
#include "tests/support/WixlPackage.h"

namespace {

using Variables = std::map<std::string, std::string>;

constexpr const char* kProduct = "{D5A1C3E0-0001-4000-8000-00000000AAA1}";
constexpr const char* kSecondProduct = "{D5A1C3E0-0002-4000-8000-00000000AAA2}";
constexpr const char* kSensorFolder = "Program Files/Ostrel/Sensor";

class MsiInstall : public zktest::MachineTest {
protected:
    void SetUp() override {
        zk::machine::Root(); // the machine exists before a test puts files on it
        MsiSetInternalUI(INSTALLUILEVEL_NONE, nullptr);
    }

    // A package built from a fixture, as a Windows path on Z:.
    std::string Package(const std::string& fixture, const Variables& variables = {},
                        const std::string& arch = "x64") {
        std::string output = fixture + "-" + std::to_string(++built_) + ".msi";
        std::filesystem::path host = packages.Build(fixture, output, variables, arch);
        return host.empty() ? std::string() : zktest::ZDrivePath(host);
    }

    UINT Install(const std::string& package, const char* commandLine = "") {
        return MsiInstallProductA(package.c_str(), commandLine);
    }

    std::string Installed(const std::string& relative) {
        return zktest::ReadHostFile(machine.DriveC(relative));
    }
    bool Exists(const std::string& relative) {
        return std::filesystem::exists(machine.DriveC(relative));
    }

    zktest::PackageFolder packages;
    int built_ = 0;
};

TEST_F(MsiInstall, InstallsTheFilesAndRegistersTheProduct) {
    std::string package = Package("sensor");
    ASSERT_FALSE(package.empty());
    ASSERT_EQ(Install(package), static_cast<UINT>(ERROR_SUCCESS));

    EXPECT_EQ(Installed("Program Files/Ostrel/Sensor/sensor.exe"),
              zktest::PayloadContent("sensor.exe"));
    EXPECT_EQ(Installed("Program Files/Ostrel/Sensor/sensor.ini"),
              zktest::PayloadContent("sensor.ini"));
    EXPECT_EQ(Installed("Program Files/Ostrel/Sensor/drivers/filter.sys"),
              zktest::PayloadContent("filter.sys"));
    EXPECT_TRUE(std::filesystem::is_directory(machine.DriveC("Program Files/Ostrel/Sensor/logs")));
    EXPECT_TRUE(std::filesystem::is_empty(machine.DriveC("Program Files/Ostrel/Sensor/logs")));

    EXPECT_TRUE(zktest::ProductInstalled(kProduct));
    EXPECT_EQ(zktest::RelatedProducts(zktest::kSensorUpgradeCode),
              std::vector<std::string>{kProduct});
    std::string uninstall = zk::msi::UninstallEntryKey(kProduct);
    EXPECT_EQ(zk::msi::ReadString(uninstall, "DisplayName"), "Ostrel Sensor");
    EXPECT_EQ(zk::msi::ReadString(uninstall, "DisplayVersion"), "1.2.3");
    EXPECT_EQ(zk::msi::ReadString(uninstall, "Publisher"), "Ostrel, Inc.");

    // The package is cached where Windows Installer keeps it, and the rollback data is gone.
    std::string packed = *zk::msi::PackGuid(kProduct);
    std::optional<std::string> cached =
        zk::msi::ReadString(zk::msi::InstallPropertiesKey(packed), "LocalPackage");
    ASSERT_TRUE(cached.has_value());
    EXPECT_EQ(cached->rfind("C:\\Windows\\Installer\\", 0), 0u) << *cached;
    std::filesystem::path cachedHost = machine.DriveC(
        "Windows/Installer/" + cached->substr(std::string("C:\\Windows\\Installer\\").size()));
    EXPECT_EQ(zktest::ReadHostFile(cachedHost),
              zktest::ReadHostFile(packages.path() / "sensor-1.msi"));
    EXPECT_FALSE(Exists("Config.Msi"));

    // Each component is listed with its key path, a file or (for the logs folder) a folder.
    std::vector<std::string> keyPaths;
    for (const std::string& component : zk::msi::SubkeyNames(zk::msi::kMachineComponentsKey))
        keyPaths.push_back(
            zk::msi::ReadString(zk::msi::ComponentKey(component), packed).value_or("?"));
    std::sort(keyPaths.begin(), keyPaths.end());
    EXPECT_EQ(keyPaths, (std::vector<std::string>{
                            "C:\\Program Files\\Ostrel\\Sensor\\drivers\\filter.sys",
                            "C:\\Program Files\\Ostrel\\Sensor\\logs\\",
                            "C:\\Program Files\\Ostrel\\Sensor\\sensor.exe",
                        }));
}

TEST_F(MsiInstall, ThirtyTwoBitPackagesGoToTheThirtyTwoBitFolders) {
    // The fixture asks for ProgramFiles64Folder; a 32-bit package is redirected.
    ASSERT_EQ(Install(Package("sensor", {}, "x86")), static_cast<UINT>(ERROR_SUCCESS));
    EXPECT_EQ(Installed("Program Files (x86)/Ostrel/Sensor/sensor.exe"),
              zktest::PayloadContent("sensor.exe"));
    EXPECT_FALSE(Exists("Program Files/Ostrel/Sensor"));
}

TEST_F(MsiInstall, PackagesThatCannotBeOpenedOrAreInvalid) {
    std::filesystem::path text = packages.path() / "readme.msi";
    std::ofstream(text) << "this is not an installer package\n";
    std::filesystem::path empty = packages.path() / "empty.msi";
    std::ofstream(empty).flush();
    std::string sensor = Package("sensor");
    std::filesystem::path truncated = packages.path() / "truncated.msi";
    std::string bytes = zktest::ReadHostFile(packages.path() / "sensor-1.msi");
    std::ofstream(truncated, std::ios::binary) << bytes.substr(0, bytes.size() / 3);

    struct Case {
        const char* what;
        std::string path;
        UINT expected;
    };
    const Case cases[] = {
        {"missing file", zktest::ZDrivePath(packages.path() / "missing.msi"),
         ERROR_INSTALL_PACKAGE_OPEN_FAILED},
        {"missing on C:", "C:\\Windows\\Temp\\missing.msi", ERROR_INSTALL_PACKAGE_OPEN_FAILED},
        {"a folder", zktest::ZDrivePath(packages.path()), ERROR_INSTALL_PACKAGE_OPEN_FAILED},
        {"no drive", "Q:\\sensor.msi", ERROR_INSTALL_PACKAGE_OPEN_FAILED},
        {"a text file", zktest::ZDrivePath(text), ERROR_INSTALL_PACKAGE_INVALID},
        {"an empty file", zktest::ZDrivePath(empty), ERROR_INSTALL_PACKAGE_INVALID},
        {"a damaged package", zktest::ZDrivePath(truncated), ERROR_INSTALL_PACKAGE_INVALID},
    };
    std::string before = zktest::MachineSnapshot(machine);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Install(c.path), c.expected);
        EXPECT_EQ(zktest::MachineSnapshot(machine), before);
    }
    EXPECT_EQ(MsiInstallProductA(nullptr, ""), static_cast<UINT>(ERROR_INVALID_PARAMETER));
}

TEST_F(MsiInstall, AMalformedCommandLineInstallsNothing) {
    std::string package = Package("sensor");
    std::string before = zktest::MachineSnapshot(machine);
    for (const char* commandLine : {"COMPANY_CODE", "COMPANY_CODE=\"open", "A=\"x\"y"}) {
        SCOPED_TRACE(commandLine);
        EXPECT_EQ(Install(package, commandLine), static_cast<UINT>(ERROR_INVALID_COMMAND_LINE));
        EXPECT_EQ(zktest::MachineSnapshot(machine), before);
    }
}

TEST_F(MsiInstall, NamesThatWouldLeaveTheirFolderFailAndWriteNothing) {
    struct Case {
        const char* what;
        Variables variables;
    };
    const Case cases[] = {
        {"file climbs out", {{"FileName", "..\\..\\evil.exe"}}},
        {"file in a subfolder", {{"FileName", "sub\\evil.exe"}}},
        {"file with a slash", {{"FileName", "sub/evil.exe"}}},
        {"file on a drive", {{"FileName", "C:evil.exe"}}},
        {"file named ..", {{"FileName", ".."}}},
        {"folder climbs out", {{"FolderName", "..\\..\\..\\Windows"}}},
        {"folder with a drive", {{"FolderName", "Z:\\tmp"}}},
    };
    std::string before = zktest::MachineSnapshot(machine);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string package = Package("sensor", c.variables);
        ASSERT_FALSE(package.empty());
        EXPECT_EQ(Install(package), static_cast<UINT>(ERROR_INSTALL_FAILURE));
        EXPECT_EQ(zktest::MachineSnapshot(machine), before);
        EXPECT_FALSE(zktest::ProductInstalled(kProduct));
    }
}

TEST_F(MsiInstall, FilesComeFromACabinetBesideThePackage) {
    std::string package = Package("external-cabinet");
    packages.WriteCabinet("payload.cab", {{"SensorExe", "exe from the cabinet"},
                                          {"SensorIni", "ini from the cabinet"}});
    ASSERT_EQ(Install(package), static_cast<UINT>(ERROR_SUCCESS));
    EXPECT_EQ(Installed("Program Files/Sensor/sensor.exe"), "exe from the cabinet");
    EXPECT_EQ(Installed("Program Files/Sensor/sensor.ini"), "ini from the cabinet");
}

TEST_F(MsiInstall, BadCabinetsFailAndWriteNothing) {
    struct Case {
        const char* what;
        const char* cabinetName;                                  // the Media table's name for it
        std::vector<std::pair<std::string, std::string>> entries; // empty: no cabinet written
    };
    const Case cases[] = {
        {"no cabinet", "payload.cab", {}},
        {"entry climbs out",
         "payload.cab",
         {{"SensorExe", "x"}, {"SensorIni", "y"}, {"..\\..\\evil.exe", "z"}}},
        {"entry in a subfolder", "payload.cab", {{"SensorExe", "x"}, {"sub\\SensorIni", "y"}}},
        {"entry with a drive", "payload.cab", {{"SensorExe", "x"}, {"C:SensorIni", "y"}}},
        {"entry missing", "payload.cab", {{"SensorExe", "x"}}},
        {"cabinet name climbs out", "..\\payload.cab", {{"SensorExe", "x"}, {"SensorIni", "y"}}},
    };
    std::string before = zktest::MachineSnapshot(machine);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(packages.path() / "payload.cab");
        std::string package = Package("external-cabinet", {{"CabinetName", c.cabinetName}});
        if (!c.entries.empty())
            packages.WriteCabinet("payload.cab", c.entries);
        EXPECT_EQ(Install(package), static_cast<UINT>(ERROR_INSTALL_FAILURE));
        EXPECT_EQ(zktest::MachineSnapshot(machine), before);
    }
}

TEST_F(MsiInstall, TheSameProductFromAnotherPackageIsRefused) {
    ASSERT_EQ(Install(Package("sensor")), static_cast<UINT>(ERROR_SUCCESS));
    std::string after = zktest::MachineSnapshot(machine);
    // Same ProductCode, another package (another package code, version and file).
    std::string other = Package("sensor", {{"Version", "1.2.4"}, {"FileName", "other.exe"}});
    EXPECT_EQ(Install(other), static_cast<UINT>(ERROR_PRODUCT_VERSION));
    EXPECT_EQ(zktest::MachineSnapshot(machine), after);
    EXPECT_TRUE(zktest::ProductInstalled(kProduct));
}

TEST_F(MsiInstall, TheSamePackageAgainChangesNothing) {
    std::string package = Package("sensor");
    ASSERT_EQ(Install(package), static_cast<UINT>(ERROR_SUCCESS));
    std::string after = zktest::MachineSnapshot(machine);
    EXPECT_EQ(Install(package), static_cast<UINT>(ERROR_SUCCESS));
    EXPECT_EQ(zktest::MachineSnapshot(machine), after);
}

TEST_F(MsiInstall, TwoProductsOfOneUpgradeCodeInstallBesideEachOther) {
    ASSERT_EQ(Install(Package("sensor")), static_cast<UINT>(ERROR_SUCCESS));
    ASSERT_EQ(
        Install(Package("sensor", {{"ProductCode", kSecondProduct},
                                   {"FolderName", "Sensor2"},
                                   {"LogsComponent", "{D5A1C3E0-00FF-4000-8000-00000000AAA2}"}})),
        static_cast<UINT>(ERROR_SUCCESS));
    EXPECT_TRUE(zktest::ProductInstalled(kProduct));
    EXPECT_TRUE(zktest::ProductInstalled(kSecondProduct));
    EXPECT_EQ(zktest::RelatedProducts(zktest::kSensorUpgradeCode),
              (std::vector<std::string>{kProduct, kSecondProduct}));
    EXPECT_TRUE(Exists("Program Files/Ostrel/Sensor/sensor.exe"));
    EXPECT_TRUE(Exists("Program Files/Ostrel/Sensor2/sensor.exe"));
}

TEST_F(MsiInstall, CustomActionsAreNeverRun) {
    struct Case {
        const char* condition;
        UINT expected;
    };
    // A custom action that would run fails the installation; one whose condition is false
    // does not stand in the way.
    const Case cases[] = {
        {"NOT Installed", ERROR_INSTALL_FAILURE},
        {"1", ERROR_INSTALL_FAILURE},
        {"REMOVE", ERROR_SUCCESS},
    };
    int product = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.condition);
        std::string code = "{D5A1C3E0-0003-4000-8000-00000000000" + std::to_string(++product) + "}";
        std::string package =
            Package("custom-action", {{"ProductCode", code},
                                      {"CustomActionCondition", c.condition},
                                      {"FolderName", "CA" + std::to_string(product)}});
        std::string before = zktest::MachineSnapshot(machine);
        EXPECT_EQ(Install(package), c.expected);
        EXPECT_EQ(zktest::ProductInstalled(code), c.expected == ERROR_SUCCESS);
        if (c.expected != ERROR_SUCCESS) {
            EXPECT_EQ(zktest::MachineSnapshot(machine), before);
        }
    }
}

TEST_F(MsiInstall, ARestartIsInitiatedOrLeftPendingAsWindowsDecides) {
    struct Case {
        const char* what;
        const char* fixture;
        const char* commandLine;
        INSTALLUILEVEL uiLevel;
        UINT expected;
    };
    const Case cases[] = {
        {"scheduled, no user interface", "restart", "", INSTALLUILEVEL_NONE,
         ERROR_SUCCESS_REBOOT_INITIATED},
        {"scheduled, suppressed on the command line", "restart", "REBOOT=ReallySuppress",
         INSTALLUILEVEL_NONE, ERROR_SUCCESS_REBOOT_REQUIRED},
        {"scheduled, suppressed by the package", "restart-suppressed", "", INSTALLUILEVEL_NONE,
         ERROR_SUCCESS_REBOOT_REQUIRED},
        {"scheduled, end restart suppressed", "restart", "REBOOT=Suppress", INSTALLUILEVEL_NONE,
         ERROR_SUCCESS_REBOOT_REQUIRED},
        {"scheduled, a prompt nobody answers", "restart", "", INSTALLUILEVEL_BASIC,
         ERROR_SUCCESS_REBOOT_REQUIRED},
        {"forced on the command line", "sensor", "REBOOT=Force", INSTALLUILEVEL_NONE,
         ERROR_SUCCESS_REBOOT_INITIATED},
        {"forced, first letter only", "sensor", "REBOOT=f", INSTALLUILEVEL_NONE,
         ERROR_SUCCESS_REBOOT_INITIATED},
        {"none", "sensor", "", INSTALLUILEVEL_NONE, ERROR_SUCCESS},
    };
    int product = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string number = std::to_string(++product);
        std::string code = "{D5A1C3E0-0004-4000-8000-00000000000" + number + "}";
        std::string package = Package(
            c.fixture, {{"ProductCode", code},
                        {"FolderName", "Restart" + number},
                        {"LogsComponent", "{D5A1C3E0-00FF-4000-8000-0000000000B" + number + "}"}});
        MsiSetInternalUI(c.uiLevel, nullptr);
        int recordsBefore = zktest::RestartRecords(machine);
        EXPECT_EQ(Install(package, c.commandLine), c.expected);
        EXPECT_TRUE(zktest::ProductInstalled(code));
        EXPECT_EQ(zktest::RestartRecords(machine) - recordsBefore,
                  c.expected == ERROR_SUCCESS_REBOOT_INITIATED ? 1 : 0);
    }
}

TEST_F(MsiInstall, UpgradesAndDowngradesOfTheFamilyAreRefused) {
    // An older product of the upgrade code would have to be removed: not supported.
    ASSERT_EQ(Install(Package("sensor", {{"Version", "1.0.0"}})), static_cast<UINT>(ERROR_SUCCESS));
    std::string after = zktest::MachineSnapshot(machine);
    std::string newer =
        Package("upgrade",
                {{"ProductCode", kSecondProduct}, {"Version", "2.0.0"}, {"FolderName", "Sensor2"}});
    EXPECT_EQ(Install(newer), static_cast<UINT>(ERROR_INSTALL_FAILURE));
    EXPECT_EQ(zktest::MachineSnapshot(machine), after);
    EXPECT_TRUE(zktest::ProductInstalled(kProduct));
    EXPECT_FALSE(zktest::ProductInstalled(kSecondProduct));
}

TEST_F(MsiInstall, ADowngradeFailsItsLaunchCondition) {
    ASSERT_EQ(Install(Package("upgrade", {{"Version", "2.0.0"}})),
              static_cast<UINT>(ERROR_SUCCESS));
    std::string after = zktest::MachineSnapshot(machine);
    std::string older =
        Package("upgrade",
                {{"ProductCode", kSecondProduct}, {"Version", "1.0.0"}, {"FolderName", "Sensor2"}});
    EXPECT_EQ(Install(older), static_cast<UINT>(ERROR_INSTALL_FAILURE));
    EXPECT_EQ(zktest::MachineSnapshot(machine), after);
}

TEST_F(MsiInstall, AFailurePartWayPutsBackWhatWasThere) {
    // An earlier file where sensor.exe goes, and a folder where sensor.ini goes: the second
    // move fails after the first one happened.
    std::filesystem::create_directories(machine.DriveC("Program Files/Ostrel/Sensor/sensor.ini"));
    std::ofstream(machine.DriveC("Program Files/Ostrel/Sensor/sensor.exe")) << "earlier";
    std::string package = Package("sensor");
    std::string before = zktest::MachineSnapshot(machine);
    EXPECT_EQ(Install(package), static_cast<UINT>(ERROR_INSTALL_FAILURE));
    EXPECT_EQ(zktest::MachineSnapshot(machine), before);
    EXPECT_EQ(Installed("Program Files/Ostrel/Sensor/sensor.exe"), "earlier");
    EXPECT_FALSE(zktest::ProductInstalled(kProduct));
}

TEST_F(MsiInstall, AnotherInstallationInProgressIsWaitedFor) {
    std::string package = Package("sensor");
    HANDLE running = CreateMutexW(nullptr, FALSE, L"Global\\_MSIExecute");
    ASSERT_NE(running, nullptr);
    std::string before = zktest::MachineSnapshot(machine);
    EXPECT_EQ(Install(package), static_cast<UINT>(ERROR_INSTALL_ALREADY_RUNNING));
    EXPECT_EQ(zktest::MachineSnapshot(machine), before);
    CloseHandle(running);
    EXPECT_EQ(Install(package), static_cast<UINT>(ERROR_SUCCESS));
}

// The installer process killed at each step of moving files into place and registering: the
// product never reads as installed unless the registration was complete, and the next
// installation undoes or finishes what the killed one left.
TEST_F(MsiInstall, AKilledInstallationIsUndoneOrKeptByTheNext) {
    struct Case {
        const char* step;
        bool installed; // what the killed one leaves once recovered
    };
    const Case cases[] = {
        {"folder 2", false}, {"backup 1", false},   {"file 1", false},
        {"file 3", false},   {"register 1", false}, {"commit 1", true},
    };
    std::ofstream(machine.DriveC("Program Files/existing.txt")) << "kept";
    // The fault's key exists in every listing; only its value comes and goes.
    ASSERT_EQ(zk::msi::WriteString(zk::msi::kInstallerFaultKey, "KillAt", ""), ERROR_SUCCESS);
    ASSERT_EQ(zk::msi::DeleteValue(zk::msi::kInstallerFaultKey, "KillAt"), ERROR_SUCCESS);
    int product = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.step);
        std::string number = std::to_string(++product);
        std::string code = "{D5A1C3E0-0005-4000-8000-00000000000" + number + "}";
        // "backup" needs a file to keep aside: each case installs over its own earlier file.
        std::string folder = "Killed" + number;
        std::filesystem::create_directories(machine.DriveC("Program Files/Ostrel/" + folder));
        std::ofstream(machine.DriveC("Program Files/Ostrel/" + folder + "/sensor.ini")) << "old";
        std::string package = Package(
            "sensor", {{"ProductCode", code},
                       {"FolderName", folder},
                       {"LogsComponent", "{D5A1C3E0-00FF-4000-8000-0000000000C" + number + "}"}});
        std::string before = zktest::MachineSnapshot(machine);

        ASSERT_EQ(zk::msi::WriteString(zk::msi::kInstallerFaultKey, "KillAt", c.step),
                  ERROR_SUCCESS);
        zktest::ProcessResult killed = zktest::RunZkCheck({"install", package});
        ASSERT_EQ(zk::msi::DeleteValue(zk::msi::kInstallerFaultKey, "KillAt"), ERROR_SUCCESS);
        EXPECT_EQ(killed.exitStatus, 128 + SIGKILL) << killed.out << killed.err;
        EXPECT_EQ(zktest::ProductInstalled(code), c.installed);

        // The next installation of anything recovers first.
        EXPECT_EQ(Install("Z:\\nonexistent.msi"),
                  static_cast<UINT>(ERROR_INSTALL_PACKAGE_OPEN_FAILED));
        EXPECT_FALSE(Exists("Config.Msi"));
        EXPECT_EQ(zktest::ProductInstalled(code), c.installed);
        if (!c.installed) {
            std::string now = zktest::MachineSnapshot(machine);
            EXPECT_EQ(now, before);
            EXPECT_EQ(Installed("Program Files/Ostrel/" + folder + "/sensor.ini"), "old");
            EXPECT_EQ(Install(package), static_cast<UINT>(ERROR_SUCCESS));
        }
        EXPECT_EQ(Installed("Program Files/Ostrel/" + folder + "/sensor.ini"),
                  zktest::PayloadContent("sensor.ini"));
        EXPECT_TRUE(zktest::ProductInstalled(code));
    }
    EXPECT_EQ(Installed("Program Files/existing.txt"), "kept");
}

} // namespace
