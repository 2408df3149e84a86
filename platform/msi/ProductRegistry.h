// Where Windows Installer keeps its product registrations, and the packed GUID form it uses for
// them. The one place that knows this layout: the installer functions, the product queries and
// zkmachine all go through it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <windows.h>

namespace zk::msi {

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" with hex digits of either case.
bool IsGuid(std::string_view text);

// The GUID in braces, uppercase; nothing when the text is not a GUID.
std::optional<std::string> CanonicalGuid(std::string_view guid);

// Windows Installer's packed form: the braces and hyphens dropped, the first three groups
// reversed and the bytes of the last two swapped digit by digit, in uppercase:
// {5e0c2a47-93d1-4b8f-a6e2-0d7c41f98b35} -> 74A2C0E51D39F8B46A2ED0C7149FB853.
std::optional<std::string> PackGuid(std::string_view guid);
// The inverse: 32 hex digits back to the GUID in braces (uppercase).
std::optional<std::string> UnpackGuid(std::string_view packed);

// Keys under HKLM. A product is registered (advertised or installed) under kProductsKey, listed
// under its upgrade code as a value named by its packed code, and installed exactly when its
// InstallProperties key exists under the machine's (LocalSystem's) user data.
constexpr const char* kProductsKey = "SOFTWARE\\Classes\\Installer\\Products";
constexpr const char* kUpgradeCodesKey = "SOFTWARE\\Classes\\Installer\\UpgradeCodes";
constexpr const char* kMachineUserDataProductsKey =
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Installer\\UserData\\S-1-5-18\\Products";
constexpr const char* kUninstallKey = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";

std::string ProductKey(std::string_view packedProductCode);
std::string UpgradeCodeKey(std::string_view packedUpgradeCode);
std::string InstallPropertiesKey(std::string_view packedProductCode);
std::string UninstallEntryKey(std::string_view canonicalProductCode);

struct ProductRegistration {
    std::string productCode;
    std::string upgradeCode; // empty when the package has none
    std::string productName;
    std::string manufacturer;      // kept as Publisher; none when empty
    std::string version = "1.0.0"; // major.minor.build: at most 255.255.65535
    std::string localPackage;      // the cached package, when there is one
    bool advertised = false;       // advertised only: no user data and no Uninstall entry
};

// "major.minor.build" (build, or minor and build, may be left out) as Windows Installer packs it
// into a DWORD; nothing when it is out of range or malformed.
std::optional<DWORD> PackedVersion(std::string_view version);

// Records a per-machine product as Windows Installer does. Everything is checked before the first
// write: a malformed GUID or version gives ERROR_INVALID_PARAMETER and writes nothing. Otherwise
// the first registry error; the keys that mark a product installed are written last, so a failure
// part-way never leaves a product that reads as installed.
LSTATUS RegisterProduct(const ProductRegistration& registration);

} // namespace zk::msi
