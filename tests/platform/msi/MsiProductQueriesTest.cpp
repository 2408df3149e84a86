// MsiEnumRelatedProductsA and MsiQueryProductStateA against registrations on a fresh machine.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include <windows.h>
#include <msi.h>

#include "platform/msi/ProductRegistry.h"
#include "tests/support/FreshMachine.h"

namespace {

constexpr const char* kUpgrade = "{5e0c2a47-93d1-4b8f-a6e2-0d7c41f98b35}";
constexpr const char* kOtherUpgrade = "{11111111-2222-3333-4444-555555555555}";
constexpr const char* kInstalled = "{A1B2C3D4-0001-4000-8000-000000000001}";
constexpr const char* kAdvertised = "{A1B2C3D4-0002-4000-8000-000000000002}";
constexpr const char* kElsewhere = "{A1B2C3D4-0003-4000-8000-000000000003}";
constexpr const char* kSentinel = "untouched";

class MsiProductQueries : public zktest::MachineTest {
protected:
    void Register(const char* product, const char* upgrade, bool advertised) {
        zk::msi::ProductRegistration registration;
        registration.productCode = product;
        registration.upgradeCode = upgrade;
        registration.advertised = advertised;
        ASSERT_EQ(zk::msi::RegisterProduct(registration), ERROR_SUCCESS);
    }

    void SetUp() override { std::strcpy(buffer, kSentinel); }

    char buffer[39] = {};
};

TEST_F(MsiProductQueries, NothingRegisteredEnumeratesNoProduct) {
    EXPECT_EQ(MsiEnumRelatedProductsA(kUpgrade, 0, 0, buffer), ERROR_NO_MORE_ITEMS);
    EXPECT_STREQ(buffer, kSentinel);
}

TEST_F(MsiProductQueries, EnumeratesInstalledAndAdvertisedProductsOfOneUpgradeCode) {
    Register(kInstalled, kUpgrade, false);
    Register(kAdvertised, kUpgrade, true);
    Register(kElsewhere, kOtherUpgrade, false);

    std::set<std::string> found;
    DWORD index = 0;
    for (; MsiEnumRelatedProductsA(kUpgrade, 0, index, buffer) == ERROR_SUCCESS; ++index) {
        EXPECT_EQ(std::strlen(buffer), 38u);
        found.insert(buffer);
        ASSERT_LT(index, 10u) << "the enumeration does not end";
    }
    EXPECT_EQ(found, (std::set<std::string>{kInstalled, kAdvertised}));
    EXPECT_EQ(MsiEnumRelatedProductsA(kUpgrade, 0, index, buffer), ERROR_NO_MORE_ITEMS);
    EXPECT_EQ(MsiEnumRelatedProductsA(kUpgrade, 0, index + 5, buffer), ERROR_NO_MORE_ITEMS);

    // The upgrade code is matched whatever its case; the answer is in uppercase.
    EXPECT_EQ(MsiEnumRelatedProductsA("{5E0C2A47-93D1-4B8F-A6E2-0D7C41F98B35}", 0, 0, buffer),
              ERROR_SUCCESS);
    EXPECT_EQ(MsiEnumRelatedProductsA(kOtherUpgrade, 0, 0, buffer), ERROR_SUCCESS);
    EXPECT_STREQ(buffer, kElsewhere);
}

TEST_F(MsiProductQueries, EnumerationRefusesBadParameters) {
    Register(kInstalled, kUpgrade, false);
    struct Case {
        const char* what;
        const char* upgrade;
        DWORD reserved;
        bool withBuffer;
    };
    const Case cases[] = {
        {"null upgrade code", nullptr, 0, true},
        {"upgrade code without braces", "5e0c2a47-93d1-4b8f-a6e2-0d7c41f98b35", 0, true},
        {"upgrade code cut short", "{5e0c2a47-93d1-4b8f-a6e2-0d7c41f98b3}", 0, true},
        {"reserved not zero", kUpgrade, 1, true},
        {"no product buffer", kUpgrade, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(
            MsiEnumRelatedProductsA(c.upgrade, c.reserved, 0, c.withBuffer ? buffer : nullptr),
            ERROR_INVALID_PARAMETER);
        EXPECT_STREQ(buffer, kSentinel);
    }
}

TEST_F(MsiProductQueries, CorruptUpgradeEntryIsBadConfiguration) {
    Register(kInstalled, kUpgrade, false);
    HKEY key = nullptr;
    std::string path = zk::msi::UpgradeCodeKey(*zk::msi::PackGuid(kUpgrade));
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_SET_VALUE, &key),
              ERROR_SUCCESS);
    const BYTE empty[] = {0};
    ASSERT_EQ(RegSetValueExA(key, "not a packed code", 0, REG_SZ, empty, 1), ERROR_SUCCESS);
    RegCloseKey(key);

    EXPECT_EQ(MsiEnumRelatedProductsA(kUpgrade, 0, 0, buffer), ERROR_SUCCESS);
    EXPECT_STREQ(buffer, kInstalled);
    EXPECT_EQ(MsiEnumRelatedProductsA(kUpgrade, 0, 1, buffer), ERROR_BAD_CONFIGURATION);
}

TEST_F(MsiProductQueries, ProductStateFollowsTheRegistration) {
    Register(kInstalled, kUpgrade, false);
    Register(kAdvertised, kUpgrade, true);
    struct Case {
        const char* product;
        INSTALLSTATE state;
    };
    const Case cases[] = {
        {kInstalled, INSTALLSTATE_DEFAULT},
        {"{a1b2c3d4-0001-4000-8000-000000000001}", INSTALLSTATE_DEFAULT},
        {kAdvertised, INSTALLSTATE_ADVERTISED},
        {kElsewhere, INSTALLSTATE_UNKNOWN},
        {"{A1B2C3D4-0001-4000-8000-00000000000}", INSTALLSTATE_INVALIDARG},
        {"A1B2C3D4-0001-4000-8000-000000000001", INSTALLSTATE_INVALIDARG},
        {"", INSTALLSTATE_INVALIDARG},
        {nullptr, INSTALLSTATE_INVALIDARG},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.product ? c.product : "(null)");
        EXPECT_EQ(MsiQueryProductStateA(c.product), c.state);
    }
}

} // namespace
