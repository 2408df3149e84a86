// The packed GUID form and the registrations written the way Windows Installer writes them.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include <windows.h>

#include "platform/msi/ProductRegistry.h"
#include "tests/support/FreshMachine.h"

namespace {

using zk::msi::PackGuid;
using zk::msi::UnpackGuid;

struct PackedCase {
    const char* guid;
    const char* packed;
};

// Pairs as Windows Installer shows them in the registry.
const PackedCase kPackedCases[] = {
    {"{5e0c2a47-93d1-4b8f-a6e2-0d7c41f98b35}", "74A2C0E51D39F8B46A2ED0C7149FB853"},
    {"{016BACC2-4BD7-4137-BA71-756536C0DC40}", "2CCAB6107DB47314AB175756630CCD04"},
};

TEST(PackedGuid, PacksAndUnpacksAsWindowsInstallerDoes) {
    for (const PackedCase& c : kPackedCases) {
        SCOPED_TRACE(c.guid);
        EXPECT_EQ(PackGuid(c.guid), std::optional<std::string>(c.packed));
        EXPECT_EQ(UnpackGuid(c.packed), zk::msi::CanonicalGuid(c.guid));
        // The lowercase packed form names the same product.
        std::string lower = c.packed;
        for (char& ch : lower)
            ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        EXPECT_EQ(UnpackGuid(lower), zk::msi::CanonicalGuid(c.guid));
    }
    EXPECT_EQ(zk::msi::CanonicalGuid("{5e0c2a47-93d1-4b8f-a6e2-0d7c41f98b35}"),
              std::optional<std::string>("{5E0C2A47-93D1-4B8F-A6E2-0D7C41F98B35}"));
}

TEST(PackedGuid, RefusesTextsThatAreNotGuids) {
    const char* const malformed[] = {
        "",
        "5e0c2a47-93d1-4b8f-a6e2-0d7c41f98b35",    // no braces
        "{5e0c2a47-93d1-4b8f-a6e2-0d7c41f98b35",   // no closing brace
        "(5e0c2a47-93d1-4b8f-a6e2-0d7c41f98b35)",  // other brackets
        "{5e0c2a4-793d1-4b8f-a6e2-0d7c41f98b35}",  // hyphen one place early
        "{5e0c2a47093d1-4b8f-a6e2-0d7c41f98b35}",  // digit for a hyphen
        "{5e0c2a47-93d1-4b8f-a6e2-0d7c41f98b3g}",  // not a hex digit
        "{5e0c2a47-93d1-4b8f-a6e2-0d7c41f98b3}",   // one digit short
        "{5e0c2a47-93d1-4b8f-a6e2-0d7c41f98b355}", // one digit long
        "{5e0c2a47-93d1-4b8f-a6e2-0d7c41f98b35}x", // trailing text
    };
    for (const char* text : malformed) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(zk::msi::IsGuid(text));
        EXPECT_EQ(PackGuid(text), std::nullopt);
    }
    const char* const badPacked[] = {
        "",
        "74A2C0E51D39F8B46A2ED0C7149FB85",   // 31 digits
        "74A2C0E51D39F8B46A2ED0C7149FB8533", // 33 digits
        "74A2C0E51D39F8B46A2ED0C7149FB85G",  // not a hex digit
        "{74A2C0E51D39F8B46A2ED0C7149FB85}",
    };
    for (const char* text : badPacked) {
        SCOPED_TRACE(text);
        EXPECT_EQ(UnpackGuid(text), std::nullopt);
    }
}

TEST(PackedVersion, PacksMajorMinorBuildIntoOneDword) {
    struct Case {
        const char* text;
        std::optional<DWORD> packed;
    };
    const Case cases[] = {
        {"1.0.0", 0x01000000},     {"3.1.2600", 0x03010A28},    {"255.255.65535", 0xFFFFFFFF},
        {"2", 0x02000000},         {"2.5", 0x02050000},         {"256.0.0", std::nullopt},
        {"1.256.0", std::nullopt}, {"1.0.65536", std::nullopt}, {"", std::nullopt},
        {"1..2", std::nullopt},    {"1.0.0.0", std::nullopt},   {"a.b", std::nullopt},
        {"-1.0", std::nullopt},    {"1.0.", std::nullopt},      {".1", std::nullopt},
        {"1.+2", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(zk::msi::PackedVersion(c.text), c.packed);
    }
}

// Reads one value of a key under HKLM; nothing when the key or the value is missing.
std::optional<std::vector<BYTE>> ReadValue(const std::string& path, const char* name,
                                           DWORD* type = nullptr) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return std::nullopt;
    std::vector<BYTE> data(1024);
    DWORD size = static_cast<DWORD>(data.size());
    LSTATUS result = RegQueryValueExA(key, name, nullptr, type, data.data(), &size);
    RegCloseKey(key);
    if (result != ERROR_SUCCESS)
        return std::nullopt;
    data.resize(size);
    return data;
}

bool KeyExists(const std::string& path) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    RegCloseKey(key);
    return true;
}

std::optional<std::string> ReadText(const std::string& path, const char* name) {
    DWORD type = 0;
    std::optional<std::vector<BYTE>> data = ReadValue(path, name, &type);
    if (!data || type != REG_SZ || data->empty())
        return std::nullopt;
    return std::string(data->begin(), data->end() - 1);
}

std::optional<DWORD> ReadDword(const std::string& path, const char* name) {
    DWORD type = 0;
    std::optional<std::vector<BYTE>> data = ReadValue(path, name, &type);
    if (!data || type != REG_DWORD || data->size() != sizeof(DWORD))
        return std::nullopt;
    DWORD value = 0;
    std::memcpy(&value, data->data(), sizeof(value));
    return value;
}

constexpr const char* kProduct = "{0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0}";
constexpr const char* kProductCanonical = "{0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0}";
constexpr const char* kUpgrade = "{5e0c2a47-93d1-4b8f-a6e2-0d7c41f98b35}";

class ProductRegistration : public zktest::MachineTest {
protected:
    std::string packedProduct = *PackGuid(kProduct);
    std::string packedUpgrade = *PackGuid(kUpgrade);
};

TEST_F(ProductRegistration, InstalledProductGetsEveryKeyWindowsInstallerWrites) {
    zk::msi::ProductRegistration product;
    product.productCode = kProduct;
    product.upgradeCode = kUpgrade;
    product.productName = "Ostrel Sensor";
    product.manufacturer = "Ostrel, Inc.";
    product.version = "3.1.2600";
    product.localPackage = "C:\\Windows\\Installer\\1a2b3c.msi";
    ASSERT_EQ(zk::msi::RegisterProduct(product), ERROR_SUCCESS);

    std::string productKey = "SOFTWARE\\Classes\\Installer\\Products\\" + packedProduct;
    EXPECT_EQ(ReadText(productKey, "ProductName"), std::optional<std::string>("Ostrel Sensor"));
    EXPECT_EQ(ReadDword(productKey, "Version"), std::optional<DWORD>(0x03010A28));

    // The upgrade code lists the product as a value named by its packed code.
    std::string upgradeKey = "SOFTWARE\\Classes\\Installer\\UpgradeCodes\\" + packedUpgrade;
    EXPECT_TRUE(ReadValue(upgradeKey, packedProduct.c_str()).has_value());

    std::string properties = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Installer\\UserData\\"
                             "S-1-5-18\\Products\\" +
                             packedProduct + "\\InstallProperties";
    EXPECT_EQ(ReadText(properties, "DisplayName"), std::optional<std::string>("Ostrel Sensor"));
    EXPECT_EQ(ReadText(properties, "DisplayVersion"), std::optional<std::string>("3.1.2600"));
    EXPECT_EQ(ReadText(properties, "LocalPackage"),
              std::optional<std::string>("C:\\Windows\\Installer\\1a2b3c.msi"));
    EXPECT_EQ(ReadDword(properties, "WindowsInstaller"), std::optional<DWORD>(1));
    EXPECT_EQ(ReadText(properties, "Publisher"), std::optional<std::string>("Ostrel, Inc."));

    std::string uninstall =
        std::string("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\") +
        kProductCanonical;
    EXPECT_EQ(ReadText(uninstall, "UninstallString"),
              std::optional<std::string>(std::string("MsiExec.exe /X") + kProductCanonical));
    EXPECT_EQ(ReadDword(uninstall, "VersionMajor"), std::optional<DWORD>(3));
    EXPECT_EQ(ReadDword(uninstall, "VersionMinor"), std::optional<DWORD>(1));
    EXPECT_EQ(ReadText(uninstall, "Publisher"), std::optional<std::string>("Ostrel, Inc."));
}

TEST_F(ProductRegistration, ProductWithoutManufacturerHasNoPublisher) {
    zk::msi::ProductRegistration product;
    product.productCode = kProduct;
    product.upgradeCode = kUpgrade;
    ASSERT_EQ(zk::msi::RegisterProduct(product), ERROR_SUCCESS);

    for (const std::string& key : {zk::msi::UninstallEntryKey(kProductCanonical),
                                   zk::msi::InstallPropertiesKey(packedProduct)}) {
        SCOPED_TRACE(key);
        EXPECT_TRUE(ReadDword(key, "WindowsInstaller").has_value());
        EXPECT_FALSE(ReadValue(key, "Publisher").has_value());
    }
}

TEST_F(ProductRegistration, AdvertisedProductHasNoInstallProperties) {
    zk::msi::ProductRegistration product;
    product.productCode = kProduct;
    product.upgradeCode = kUpgrade;
    product.advertised = true;
    ASSERT_EQ(zk::msi::RegisterProduct(product), ERROR_SUCCESS);

    EXPECT_TRUE(KeyExists(zk::msi::ProductKey(packedProduct)));
    EXPECT_TRUE(
        ReadValue(zk::msi::UpgradeCodeKey(packedUpgrade), packedProduct.c_str()).has_value());
    EXPECT_FALSE(KeyExists(zk::msi::InstallPropertiesKey(packedProduct)));
    EXPECT_FALSE(KeyExists(zk::msi::UninstallEntryKey(kProductCanonical)));
}

TEST_F(ProductRegistration, MalformedInputWritesNothing) {
    struct Case {
        const char* what;
        const char* productCode;
        const char* upgradeCode;
        const char* version;
    };
    const Case cases[] = {
        {"product code", "{0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f}", kUpgrade, "1.0.0"},
        {"upgrade code", kProduct, "5e0c2a47-93d1-4b8f-a6e2-0d7c41f98b35", "1.0.0"},
        {"version", kProduct, kUpgrade, "1.0.70000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        zk::msi::ProductRegistration product;
        product.productCode = c.productCode;
        product.upgradeCode = c.upgradeCode;
        product.version = c.version;
        EXPECT_EQ(zk::msi::RegisterProduct(product), ERROR_INVALID_PARAMETER);
        EXPECT_FALSE(KeyExists(zk::msi::kProductsKey));
        EXPECT_FALSE(KeyExists(zk::msi::kUpgradeCodesKey));
        EXPECT_FALSE(KeyExists(zk::msi::kMachineUserDataProductsKey));
    }
}

} // namespace
