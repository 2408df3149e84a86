// `zkmachine products` and `products remove` on products installed from real packages, checked
// the way an operator would: the listing, the files on the machine's drive, and what a launcher
// INIT makes of the machine afterwards.
#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/FreshMachine.h"
#include "tests/support/InstalledState.h"
#include "tests/support/Process.h"
#include "tests/support/WixlPackage.h"

namespace {

using zktest::ProcessResult;
using zktest::RunZkMachine;

constexpr const char* kProduct = "{D5A1C3E0-0001-4000-8000-00000000AAA1}";
constexpr const char* kUpgrade = "{5E0C2A47-93D1-4B8F-A6E2-0D7C41F98B35}";
constexpr const char* kLauncherKey = "HKLM\\SOFTWARE\\Ostrel, Inc.\\ZkLauncher";

// One row of the listing, split into its columns (the name, last, may hold blanks).
struct ListedProduct {
    std::string code, upgradeCode, state, version, name;
};

int LineCount(const std::string& text) {
    int lines = 0;
    for (char c : text)
        lines += c == '\n';
    return lines;
}

class ZkMachineProducts : public ::testing::Test {
protected:
    void NewMachine() {
        machine_.reset();
        machine_ = std::make_unique<zktest::FreshMachine>();
    }

    // Installs the sensor fixture with these variables as the launcher would, through zkcheck.
    void Install(const std::map<std::string, std::string>& variables = {}) {
        std::string output = "sensor-" + std::to_string(++built_) + ".msi";
        std::filesystem::path package = packages_.Build("sensor", output, variables);
        ASSERT_FALSE(package.empty());
        ProcessResult result = zktest::RunZkCheck({"install", zktest::ZDrivePath(package)});
        ASSERT_EQ(result.exitStatus, 0) << result.out << result.err;
    }

    // The listing's rows after its header; a test failure for any line that is not a row.
    std::vector<ListedProduct> Listing() {
        ProcessResult result = RunZkMachine({"products"});
        EXPECT_EQ(result.exitStatus, 0) << result.err;
        std::istringstream lines(result.out);
        std::string header;
        std::getline(lines, header);
        EXPECT_EQ(header.rfind("Product code", 0), 0u) << result.out;
        std::vector<ListedProduct> rows;
        for (std::string line; std::getline(lines, line);) {
            std::istringstream words(line);
            ListedProduct row;
            if (!(words >> row.code >> row.upgradeCode >> row.state >> row.version)) {
                ADD_FAILURE() << "not a row: " << line;
                continue;
            }
            std::getline(words >> std::ws, row.name);
            rows.push_back(row);
        }
        return rows;
    }

    // The install status a launcher INIT publishes to guest info.
    std::string StatusAfterInit() {
        ProcessResult init =
            zktest::RunLauncher({"--installtype", "GUESTKIT", "--installtask", "INIT"});
        EXPECT_EQ(init.exitStatus, 0) << init.err;
        ProcessResult status = RunZkMachine({"guestinfo", "get", "Zk.InstallStatus"});
        EXPECT_EQ(status.exitStatus, 0) << status.err;
        return status.out;
    }

    zktest::FreshMachine& machine() { return *machine_; }

private:
    std::unique_ptr<zktest::FreshMachine> machine_ = std::make_unique<zktest::FreshMachine>();
    zktest::PackageFolder packages_;
    int built_ = 0;
};

TEST_F(ZkMachineProducts, ListingShowsTheInstalledPackagesNameAndVersion) {
    struct Case {
        const char* name;
        const char* packageVersion;
        const char* listedVersion;
    };
    // Windows Installer keeps three fields of the version.
    const Case cases[] = {
        {"Ostrel Sensor", "1.2.3", "1.2.3"},
        {"Ostrel Sensor (x64) for servers", "4.5.6789.12", "4.5.6789"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NewMachine();
        ASSERT_NO_FATAL_FAILURE(Install({{"ProductName", c.name}, {"Version", c.packageVersion}}));
        std::vector<ListedProduct> rows = Listing();
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0].code, kProduct);
        EXPECT_EQ(rows[0].upgradeCode, kUpgrade);
        EXPECT_EQ(rows[0].state, "installed");
        EXPECT_EQ(rows[0].version, c.listedVersion);
        EXPECT_EQ(rows[0].name, c.name);
    }
}

TEST_F(ZkMachineProducts, ListingKeepsEachProductOnOneLine) {
    ProcessResult registered = RunZkMachine(
        {"products", "register", kProduct, kUpgrade, "--name", "Ostrel\\Sensor\nline two\tend"});
    ASSERT_EQ(registered.exitStatus, 0) << registered.err;
    EXPECT_EQ(LineCount(RunZkMachine({"products"}).out), 2);
    std::vector<ListedProduct> rows = Listing();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].name, "Ostrel\\Sensor?line two?end");
}

TEST_F(ZkMachineProducts, RemoveTakesAwayTheRegistrationAndTheFiles) {
    ASSERT_NO_FATAL_FAILURE(Install());
    ASSERT_TRUE(
        std::filesystem::exists(machine().DriveC("Program Files/Ostrel/Sensor/sensor.exe")));
    EXPECT_EQ(StatusAfterInit(), "3026\n");

    // Any case of the code names the product; the result line names it canonically.
    ProcessResult removed =
        RunZkMachine({"products", "remove", "{d5a1c3e0-0001-4000-8000-00000000aaa1}"});
    EXPECT_EQ(removed.exitStatus, 0) << removed.err;
    EXPECT_EQ(removed.out, std::string(kProduct) + " removed\n");
    EXPECT_EQ(removed.err, "");

    EXPECT_FALSE(std::filesystem::exists(machine().DriveC("Program Files/Ostrel/Sensor")));
    EXPECT_TRUE(std::filesystem::exists(machine().DriveC("Program Files/Ostrel/ZkLauncher")));
    EXPECT_EQ(RunZkMachine({"products"}).out, "No products are registered.\n");
    EXPECT_NE(RunZkMachine({"reg", "query",
                            std::string("HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\"
                                        "Uninstall\\") +
                                kProduct})
                  .exitStatus,
              0);
    EXPECT_EQ(StatusAfterInit(), "3013\n");
    EXPECT_EQ(
        RunZkMachine({"reg", "query", kLauncherKey, "/v", "Zk.InstallStatus"}).out.find("0xbd2"),
        std::string::npos);
}

TEST_F(ZkMachineProducts, RemoveUnregistersAnAdvertisedProduct) {
    ProcessResult registered =
        RunZkMachine({"products", "register", kProduct, kUpgrade, "--advertised"});
    ASSERT_EQ(registered.exitStatus, 0) << registered.err;
    ProcessResult removed = RunZkMachine({"products", "remove", kProduct});
    EXPECT_EQ(removed.exitStatus, 0) << removed.err;
    EXPECT_EQ(removed.out, std::string(kProduct) + " removed\n");
    EXPECT_EQ(RunZkMachine({"products"}).out, "No products are registered.\n");
}

TEST_F(ZkMachineProducts, RemoveThatCannotBeDoneChangesNothing) {
    ASSERT_NO_FATAL_FAILURE(Install());
    std::string before = zktest::MachineSnapshot(machine());
    struct Case {
        std::vector<std::string> args;
        int exitStatus;
        const char* reason; // part of the one error line
    };
    const Case cases[] = {
        {{"products", "remove", "{D5A1C3E0-0009-4000-8000-00000000AAA9}"}, 1, "1605"},
        {{"products", "remove", "{D5A1C3E0-0001-4000-8000-00000000AAA}"}, 2, "not a GUID"},
        {{"products", "remove", "D5A1C3E0-0001-4000-8000-00000000AAA1"}, 2, "not a GUID"},
        {{"products", "remove", "{D5A1C3E0-0001-4000-8000-00000000AAAG}"}, 2, "not a GUID"},
        {{"products", "remove"}, 2, "usage: products remove PRODUCTCODE"},
        {{"products", "remove", kProduct, kProduct}, 2, "usage: products remove PRODUCTCODE"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.back());
        ProcessResult result = RunZkMachine(c.args);
        EXPECT_EQ(result.exitStatus, c.exitStatus);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(LineCount(result.err), 1) << result.err;
        EXPECT_EQ(result.err.rfind("zkmachine: ", 0), 0u) << result.err;
        EXPECT_NE(result.err.find(c.reason), std::string::npos) << result.err;
        EXPECT_EQ(zktest::MachineSnapshot(machine()), before);
    }
}

TEST_F(ZkMachineProducts, RemoveThatFailsPartWayIsReportedOnOneLine) {
    ASSERT_NO_FATAL_FAILURE(Install());
    // A folder with content where the package's file was cannot be deleted as that file.
    std::filesystem::path ini = machine().DriveC("Program Files/Ostrel/Sensor/sensor.ini");
    ASSERT_TRUE(std::filesystem::remove(ini));
    std::filesystem::create_directories(ini / "kept");

    ProcessResult result = RunZkMachine({"products", "remove", kProduct});
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(LineCount(result.err), 1) << result.err;
    EXPECT_NE(result.err.find("C:\\Program Files\\Ostrel\\Sensor\\sensor.ini"), std::string::npos)
        << result.err;
    EXPECT_NE(result.err.find("1603"), std::string::npos) << result.err;
    // The registration went first: the product no longer reads as installed.
    EXPECT_FALSE(zktest::ProductInstalled(kProduct));
    EXPECT_TRUE(std::filesystem::exists(ini / "kept"));
}

TEST_F(ZkMachineProducts, RemoveWaitsForNoRunningInstallation) {
    ASSERT_NO_FATAL_FAILURE(Install());
    std::string before = zktest::MachineSnapshot(machine());
    // What Windows Installer holds while it executes an installation.
    HANDLE running = CreateMutexW(nullptr, FALSE, L"Global\\_MSIExecute");
    ASSERT_NE(running, nullptr);
    ProcessResult refused = RunZkMachine({"products", "remove", kProduct});
    CloseHandle(running);
    EXPECT_EQ(refused.exitStatus, 1);
    EXPECT_EQ(LineCount(refused.err), 1) << refused.err;
    EXPECT_NE(refused.err.find("1618"), std::string::npos) << refused.err;
    EXPECT_EQ(zktest::MachineSnapshot(machine()), before);

    // Once the installation is over, the same removal goes through.
    ProcessResult removed = RunZkMachine({"products", "remove", kProduct});
    EXPECT_EQ(removed.exitStatus, 0) << removed.err;
    EXPECT_FALSE(zktest::ProductInstalled(kProduct));
}

} // namespace
