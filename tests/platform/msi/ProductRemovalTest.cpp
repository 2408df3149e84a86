// Removing an installed product: its files, emptied folders, cached package and registrations.
#include <gtest/gtest.h>

#include <windows.h>
#include <msi.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/machine/Machine.h"
#include "platform/msi/InstallerRegistry.h"
#include "platform/msi/ProductRegistry.h"
#include "platform/msi/ProductRemoval.h"
#include "tests/support/FreshMachine.h"
#include "tests/support/InstalledState.h"
#include "tests/support/WixlPackage.h"

namespace {

constexpr const char* kProduct = "{D5A1C3E0-0001-4000-8000-00000000AAA1}";
constexpr const char* kSecond = "{D5A1C3E0-0002-4000-8000-00000000AAA2}";

class ProductRemoval : public zktest::MachineTest {
protected:
    void SetUp() override {
        zk::machine::Root();
        MsiSetInternalUI(INSTALLUILEVEL_NONE, nullptr);
    }

    void Install(const std::map<std::string, std::string>& variables = {}) {
        std::string output = "sensor-" + std::to_string(++built_) + ".msi";
        std::string package = zktest::ZDrivePath(packages.Build("sensor", output, variables));
        ASSERT_EQ(MsiInstallProductA(package.c_str(), ""), static_cast<UINT>(ERROR_SUCCESS));
    }

    UINT Remove(const std::string& code) {
        problem.clear();
        return zk::msi::RemoveInstalledProduct(code, problem);
    }

    bool Exists(const std::string& relative) {
        return std::filesystem::exists(machine.DriveC(relative));
    }

    zktest::PackageFolder packages;
    std::string problem;
    int built_ = 0;
};

TEST_F(ProductRemoval, LeavesTheMachineAsItWasBeforeTheInstallation) {
    std::string before = zktest::MachineSnapshot(machine);
    ASSERT_NO_FATAL_FAILURE(Install());
    ASSERT_NE(zktest::MachineSnapshot(machine), before);
    EXPECT_EQ(Remove(kProduct), static_cast<UINT>(ERROR_SUCCESS)) << problem;

    EXPECT_FALSE(zktest::ProductInstalled(kProduct));
    EXPECT_EQ(MsiQueryProductStateA(kProduct), INSTALLSTATE_UNKNOWN);
    EXPECT_TRUE(zktest::RelatedProducts(zktest::kSensorUpgradeCode).empty());
    EXPECT_FALSE(Exists("Program Files/Ostrel/Sensor"));
    // The launcher's own folder under Ostrel was there before and stays.
    EXPECT_TRUE(Exists("Program Files/Ostrel/ZkLauncher"));
    // What may remain is what Windows keeps as well: Windows Installer's empty containers.
    const std::string containers[] = {zk::msi::kProductsKey, zk::msi::kUpgradeCodesKey,
                                      zk::msi::kMachineUserDataProductsKey,
                                      zk::msi::kMachineComponentsKey};
    std::istringstream after(zktest::MachineSnapshot(machine));
    for (std::string line; std::getline(after, line);) {
        if (before.find(line + "\n") != std::string::npos || line == "folder Windows/Installer")
            continue;
        bool container = false;
        for (const std::string& key : containers)
            container =
                container || (line.rfind("key ", 0) == 0 && key.rfind(line.substr(4), 0) == 0);
        EXPECT_TRUE(container) << "left behind: " << line;
    }
}

TEST_F(ProductRemoval, FilesAnotherProductStillUsesStay) {
    // Two products installing the same components (same folder, same component codes).
    ASSERT_NO_FATAL_FAILURE(Install());
    ASSERT_NO_FATAL_FAILURE(Install({{"ProductCode", kSecond}}));
    EXPECT_EQ(Remove(kProduct), static_cast<UINT>(ERROR_SUCCESS)) << problem;
    EXPECT_FALSE(zktest::ProductInstalled(kProduct));
    EXPECT_TRUE(zktest::ProductInstalled(kSecond));
    EXPECT_EQ(zktest::ReadHostFile(machine.DriveC("Program Files/Ostrel/Sensor/sensor.exe")),
              zktest::PayloadContent("sensor.exe"));

    EXPECT_EQ(Remove(kSecond), static_cast<UINT>(ERROR_SUCCESS)) << problem;
    EXPECT_FALSE(Exists("Program Files/Ostrel/Sensor"));
}

TEST_F(ProductRemoval, AFileAlreadyGoneDoesNotStopTheRemoval) {
    ASSERT_NO_FATAL_FAILURE(Install());
    std::filesystem::remove(machine.DriveC("Program Files/Ostrel/Sensor/sensor.ini"));
    EXPECT_EQ(Remove(kProduct), static_cast<UINT>(ERROR_SUCCESS)) << problem;
    EXPECT_FALSE(Exists("Program Files/Ostrel/Sensor"));
}

TEST_F(ProductRemoval, AFolderWithFilesOfItsOwnStays) {
    ASSERT_NO_FATAL_FAILURE(Install());
    std::ofstream(machine.DriveC("Program Files/Ostrel/Sensor/logs/today.log")) << "kept";
    EXPECT_EQ(Remove(kProduct), static_cast<UINT>(ERROR_SUCCESS)) << problem;
    EXPECT_FALSE(Exists("Program Files/Ostrel/Sensor/sensor.exe"));
    EXPECT_EQ(zktest::ReadHostFile(machine.DriveC("Program Files/Ostrel/Sensor/logs/today.log")),
              "kept");
}

TEST_F(ProductRemoval, UnknownAndMalformedProductCodes) {
    ASSERT_NO_FATAL_FAILURE(Install());
    std::string before = zktest::MachineSnapshot(machine);
    EXPECT_EQ(Remove("{D5A1C3E0-0009-4000-8000-000000000009}"),
              static_cast<UINT>(ERROR_UNKNOWN_PRODUCT));
    EXPECT_EQ(Remove("D5A1C3E0-0001-4000-8000-00000000AAA1"),
              static_cast<UINT>(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(Remove(""), static_cast<UINT>(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(zktest::MachineSnapshot(machine), before);
}

TEST_F(ProductRemoval, ARegistrationWithoutPackageIsStillRemoved) {
    // Registered as zkmachine or an advertisement would, with no files and no cached package.
    zk::msi::ProductRegistration registration;
    registration.productCode = kSecond;
    registration.upgradeCode = zktest::kSensorUpgradeCode;
    ASSERT_EQ(zk::msi::RegisterProduct(registration), ERROR_SUCCESS);
    EXPECT_EQ(Remove(kSecond), static_cast<UINT>(ERROR_SUCCESS)) << problem;
    EXPECT_EQ(MsiQueryProductStateA(kSecond), INSTALLSTATE_UNKNOWN);
    EXPECT_TRUE(zktest::RelatedProducts(zktest::kSensorUpgradeCode).empty());
}

} // namespace
