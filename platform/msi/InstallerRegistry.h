// The registry edits of the installer's own bookkeeping (component registrations, unregistering a
// product), on the machine's registry store. Paths are below HKLM.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <windows.h>

namespace zk::msi {

// Each installed component is listed under its packed code with one value per product that
// installed it, holding the component's key path.
constexpr const char* kMachineComponentsKey =
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Installer\\UserData\\S-1-5-18\\Components";
std::string ComponentKey(const std::string& packedComponentCode);

bool KeyExists(const std::string& path);
// The REG_SZ value, or nothing when the key or value is missing or is no string.
std::optional<std::string> ReadString(const std::string& path, const std::string& name);
std::optional<DWORD> ReadDword(const std::string& path, const std::string& name);
// The names of the key's values (empty when it is missing).
std::vector<std::string> ValueNames(const std::string& path);
// The names of the key's subkeys (empty when it is missing).
std::vector<std::string> SubkeyNames(const std::string& path);

// Creates the key as needed.
LONG WriteString(const std::string& path, const std::string& name, const std::string& value);
// A missing key or value counts as deleted.
LONG DeleteValue(const std::string& path, const std::string& name);
LONG DeleteKeyTree(const std::string& path);
// Deletes the key when it has neither values nor subkeys.
LONG DeleteKeyIfEmpty(const std::string& path);

// Removes every registration of the product: the key that marks it installed first, so that
// from the first change on it no longer reads as installed; then its Uninstall entry, its upgrade
// code's entry, its advertisement and its values under `packedComponents`. The first error.
LONG UnregisterProduct(const std::string& productCode,
                       const std::vector<std::string>& packedComponents);

} // namespace zk::msi
