// INIT's product check and its result: what only the process itself can see.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "launcher/PublishedState.h"
#include "launcher/TaskSteps.h"
#include "launcher/Tasks.h"
#include "platform/hypervisor/Faults.h"
#include "platform/hypervisor/VmFiles.h"
#include "platform/msi/ProductRegistry.h"
#include "tests/launcher/status/LauncherState.h"

namespace {

constexpr const char* kProductLine = "AUDIT: IsProductInstalled : Product is installed\n";
constexpr const char* kOtherUpgrade = "{0b9a8c7d-6e5f-4a3b-9c2d-1e0f9a8b7c6d}";

struct Product {
    const char* code;
    const char* upgrade;
    bool advertised;
};

class InitTask : public zktest::LauncherState {
protected:
    void Register(const std::vector<Product>& products) {
        for (const Product& p : products) {
            zk::msi::ProductRegistration registration;
            registration.productCode = p.code;
            registration.upgradeCode = p.upgrade;
            registration.advertised = p.advertised;
            ASSERT_EQ(zk::msi::RegisterProduct(registration), ERROR_SUCCESS);
        }
    }
};

TEST_F(InitTask, EveryInstalledRelatedProductIsCounted) {
    const Product first = {"{10000000-0000-4000-8000-000000000001}", kSensorUpgradeCode, false};
    const Product second = {"{20000000-0000-4000-8000-000000000002}", kSensorUpgradeCode, false};
    const Product advertised = {"{30000000-0000-4000-8000-000000000003}", kSensorUpgradeCode, true};
    const Product unrelated = {"{40000000-0000-4000-8000-000000000004}", kOtherUpgrade, false};
    struct Case {
        const char* what;
        std::vector<Product> products;
        bool installed;
        int lines;
    };
    const Case cases[] = {
        {"none", {}, false, 0},
        {"one installed", {first}, true, 1},
        {"two installed", {first, second}, true, 2},
        {"advertised only", {advertised}, false, 0},
        {"advertised before installed", {advertised, first}, true, 1},
        {"installed before advertised", {first, advertised}, true, 1},
        {"other upgrade code", {unrelated}, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NO_FATAL_FAILURE(Start(GUESTKIT));
        ASSERT_NO_FATAL_FAILURE(Register(c.products));
        EXPECT_EQ(IsProductInstalled(kSensorUpgradeCode), c.installed);
        EXPECT_EQ(LogCount(kProductLine), c.lines);
    }
}

TEST_F(InitTask, InstalledProductGives3026WhereverItIsPublished) {
    struct Case {
        InstallType type;
        std::optional<DWORD> registry;
        std::optional<std::string> guest;
    };
    // Without an install type 3026 cannot be published, yet INIT still reports it.
    const Case cases[] = {
        {GUESTKIT, 3026, "3026"},
        {FLEETX, 3026, "untouched"},
        {INSTALL_TYPE_NONE, 3013, "untouched"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        ASSERT_NO_FATAL_FAILURE(Start(c.type));
        ASSERT_NO_FATAL_FAILURE(
            Register({{"{10000000-0000-4000-8000-000000000001}", kSensorUpgradeCode, false}}));
        if (c.type != GUESTKIT)
            SetGuestInfo(kInstallStatusVariable, "untouched");

        EXPECT_EQ(InitZkLauncher(), 3026u);
        EXPECT_EQ(RegistryStatus(), c.registry);
        EXPECT_EQ(GuestInfo(kInstallStatusVariable), c.guest);
        EXPECT_EQ(LogCount("AUDIT: InitZkLauncher : Sensor is already installed\n"), 1);
        EXPECT_EQ(LogCount("AUDIT: InitZkLauncher : Launcher INIT completed\n"), 1);
    }
}

TEST_F(InitTask, WithoutTheProductInitSucceeds) {
    for (InstallType type : {GUESTKIT, FLEETX, INSTALL_TYPE_NONE}) {
        SCOPED_TRACE(type);
        ASSERT_NO_FATAL_FAILURE(Start(type));
        EXPECT_EQ(InitZkLauncher(), 0u);
        EXPECT_EQ(RegistryStatus(), std::optional<DWORD>(3013));
        EXPECT_EQ(LogCount("AUDIT: InitZkLauncher : Sensor is already installed\n"), 0);
    }
}

TEST_F(InitTask, CleanUpReturnsTheRegistryResult) {
    struct Case {
        const char* what;
        bool parentKey;
        bool launcherKey;
        DWORD result;
        int errorLines;
    };
    const Case cases[] = {
        {"key present", true, true, 0, 0},
        {"only the parent key", true, false, ERROR_FILE_NOT_FOUND, 1},
        {"no parent key", false, false, ERROR_FILE_NOT_FOUND, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NO_FATAL_FAILURE(Start(GUESTKIT));
        if (c.launcherKey) {
            ASSERT_EQ(InitZkLauncher(), 0u);
        } else if (c.parentKey) {
            HKEY key = nullptr;
            ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, kCompanyRegistryKey, 0, nullptr, 0,
                                      KEY_ALL_ACCESS, nullptr, &key, nullptr),
                      ERROR_SUCCESS);
            RegCloseKey(key);
        }
        EXPECT_EQ(CleanUp(), c.result);
        EXPECT_FALSE(LauncherKeyExists());
        EXPECT_EQ(LogCount("ERROR: CleanUpRegPath : ZKlauncher Registry cleanup failed 2\n"),
                  c.errorLines);
        EXPECT_EQ(LogCount("AUDIT: CleanUp : Launcher cleanup completed\n"), 1);
        EXPECT_EQ(GuestInfo(kInstallStatusVariable), std::nullopt);
        EXPECT_EQ(GuestInfo(kLauncherVersionVariable), std::nullopt);
    }
}

// The hypervisor refuses the next `times` guest-info commands (the log is never refused).
void RefuseGuestInfo(uint32_t times) {
    zk::hypervisor::AddFault(
        zk::hypervisor::VmDirectory(),
        {zk::hypervisor::FaultKind::Reply, zk::hypervisor::ANY_STEP, times, "0 Refused"});
}

TEST_F(InitTask, ARefusedVersionWriteEndsInitBeforeTheProductCheck) {
    ASSERT_NO_FATAL_FAILURE(Start(GUESTKIT));
    ASSERT_NO_FATAL_FAILURE(
        Register({{"{10000000-0000-4000-8000-000000000001}", kSensorUpgradeCode, false}}));
    RefuseGuestInfo(1);

    EXPECT_EQ(InitZkLauncher(), static_cast<DWORD>(ERROR_GEN_FAILURE));
    EXPECT_EQ(LogCount("ERROR: InitZkLauncher : Setting guestInfo - Launcher version failed 31\n"),
              1)
        << LogText();
    // No status write, no product check, no completion line; the registry keeps 3013.
    EXPECT_EQ(GuestInfo(kInstallStatusVariable), std::nullopt);
    EXPECT_EQ(RegistryStatus(), std::optional<DWORD>(3013));
    EXPECT_EQ(LogCount(kProductLine), 0);
    EXPECT_EQ(LogCount("AUDIT: InitZkLauncher : Sensor is already installed\n"), 0);
    EXPECT_EQ(LogCount("AUDIT: InitZkLauncher : Launcher INIT completed\n"), 0);
}

TEST_F(InitTask, CleanUpLogsRefusedGuestInfoStepsAndStillCompletes) {
    ASSERT_NO_FATAL_FAILURE(Start(GUESTKIT));
    ASSERT_EQ(InitZkLauncher(), 0u);
    RefuseGuestInfo(2);

    EXPECT_EQ(CleanUp(), 0u);
    EXPECT_FALSE(LauncherKeyExists());
    EXPECT_EQ(LogCount("ERROR: CleanUpGuestInfoZkLauncherVer : failed to delete guestInfo "
                       "Launcher version\n"),
              1)
        << LogText();
    EXPECT_EQ(LogCount("ERROR: CleanUpGuestInfoZkLauncherStatus : failed to delete guestInfo "
                       "Sensor install status\n"),
              1)
        << LogText();
    EXPECT_EQ(LogCount("DEBUG: CleanUpGuestInfoZkLauncher"), 0);
    EXPECT_EQ(LogCount("AUDIT: CleanUp : Launcher cleanup completed\n"), 1);
    // The refused commands were not carried out.
    EXPECT_EQ(GuestInfo(kLauncherVersionVariable), std::optional<std::string>("1.3.1"));
    EXPECT_EQ(GuestInfo(kInstallStatusVariable), std::optional<std::string>("3013"));
}

} // namespace
