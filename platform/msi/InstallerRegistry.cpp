#include "platform/msi/InstallerRegistry.h"

#include <cstring>
#include <memory>

#include "platform/machine/RegistryStore.h"
#include "platform/machine/Text.h"
#include "platform/msi/ProductRegistry.h"

namespace zk::msi {

namespace {

using zk::machine::KeyId;
using zk::machine::RegistryStore;

std::vector<std::string> Split(const std::string& path) {
    std::vector<std::string> names;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('\\', start);
        if (end == std::string::npos)
            end = path.size();
        if (end > start)
            names.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    return names;
}

// The store and the key, or the error (ERROR_FILE_NOT_FOUND for a missing key).
LONG Find(const std::string& path, std::shared_ptr<RegistryStore>& store, KeyId& key) {
    LONG error = zk::machine::MachineRegistry(store);
    if (error != ERROR_SUCCESS)
        return error;
    return store->FindKey(RegistryStore::kLocalMachine, Split(path), key);
}

LONG MissingIsDone(LONG error) {
    return error == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : error;
}

} // namespace

std::string ComponentKey(const std::string& packedComponentCode) {
    return std::string(kMachineComponentsKey) + "\\" + packedComponentCode;
}

bool KeyExists(const std::string& path) {
    std::shared_ptr<RegistryStore> store;
    KeyId key = 0;
    return Find(path, store, key) == ERROR_SUCCESS;
}

std::optional<std::string> ReadString(const std::string& path, const std::string& name) {
    std::shared_ptr<RegistryStore> store;
    KeyId key = 0;
    zk::machine::RegValue value;
    if (Find(path, store, key) != ERROR_SUCCESS ||
        store->GetValue(key, name, value) != ERROR_SUCCESS || value.type != REG_SZ)
        return std::nullopt;
    std::string text = zk::machine::Utf16BytesToUtf8(value.data.data(), value.data.size());
    while (!text.empty() && text.back() == '\0')
        text.pop_back();
    return text;
}

std::optional<DWORD> ReadDword(const std::string& path, const std::string& name) {
    std::shared_ptr<RegistryStore> store;
    KeyId key = 0;
    zk::machine::RegValue value;
    if (Find(path, store, key) != ERROR_SUCCESS ||
        store->GetValue(key, name, value) != ERROR_SUCCESS || value.type != REG_DWORD ||
        value.data.size() != sizeof(DWORD))
        return std::nullopt;
    DWORD number = 0;
    std::memcpy(&number, value.data.data(), sizeof(number));
    return number;
}

std::vector<std::string> ValueNames(const std::string& path) {
    std::shared_ptr<RegistryStore> store;
    KeyId key = 0;
    std::vector<zk::machine::RegValue> values;
    std::vector<std::string> names;
    if (Find(path, store, key) == ERROR_SUCCESS && store->ListValues(key, values) == ERROR_SUCCESS)
        for (const auto& value : values)
            names.push_back(value.name);
    return names;
}

std::vector<std::string> SubkeyNames(const std::string& path) {
    std::shared_ptr<RegistryStore> store;
    KeyId key = 0;
    std::vector<std::string> names;
    if (Find(path, store, key) != ERROR_SUCCESS || store->ListSubkeys(key, names) != ERROR_SUCCESS)
        names.clear();
    return names;
}

LONG WriteString(const std::string& path, const std::string& name, const std::string& value) {
    std::shared_ptr<RegistryStore> store;
    LONG error = zk::machine::MachineRegistry(store);
    if (error != ERROR_SUCCESS)
        return error;
    KeyId key = 0;
    bool created = false;
    error = store->CreateKey(RegistryStore::kLocalMachine, Split(path), key, created);
    if (error != ERROR_SUCCESS)
        return error;
    std::vector<uint8_t> data = zk::machine::Utf8ToUtf16Bytes(value);
    data.push_back(0);
    data.push_back(0);
    return store->SetValue(key, name, REG_SZ, data);
}

LONG DeleteValue(const std::string& path, const std::string& name) {
    std::shared_ptr<RegistryStore> store;
    KeyId key = 0;
    LONG error = Find(path, store, key);
    if (error != ERROR_SUCCESS)
        return MissingIsDone(error);
    return MissingIsDone(store->DeleteValue(key, name));
}

LONG DeleteKeyTree(const std::string& path) {
    std::shared_ptr<RegistryStore> store;
    KeyId key = 0;
    LONG error = Find(path, store, key);
    if (error != ERROR_SUCCESS)
        return MissingIsDone(error);
    return MissingIsDone(store->DeleteTree(key, true));
}

LONG DeleteKeyIfEmpty(const std::string& path) {
    std::shared_ptr<RegistryStore> store;
    KeyId key = 0;
    LONG error = Find(path, store, key);
    if (error != ERROR_SUCCESS)
        return MissingIsDone(error);
    std::vector<zk::machine::RegValue> values;
    std::vector<std::string> subkeys;
    if ((error = store->ListValues(key, values)) != ERROR_SUCCESS ||
        (error = store->ListSubkeys(key, subkeys)) != ERROR_SUCCESS)
        return error;
    if (!values.empty() || !subkeys.empty())
        return ERROR_SUCCESS;
    return MissingIsDone(store->DeleteTree(key, true));
}

LONG UnregisterProduct(const std::string& productCode,
                       const std::vector<std::string>& packedComponents) {
    std::optional<std::string> canonical = CanonicalGuid(productCode);
    std::optional<std::string> packed = PackGuid(productCode);
    if (!canonical || !packed)
        return ERROR_INVALID_PARAMETER;
    std::string userData = std::string(kMachineUserDataProductsKey) + "\\" + *packed;
    std::optional<std::string> packedUpgrade;
    for (const std::string& upgrade : SubkeyNames(kUpgradeCodesKey)) {
        for (const std::string& value : ValueNames(UpgradeCodeKey(upgrade))) {
            if (zk::machine::NamesEqual(value, *packed))
                packedUpgrade = upgrade;
        }
    }

    LONG first = ERROR_SUCCESS;
    auto step = [&](LONG error) {
        if (first == ERROR_SUCCESS)
            first = error;
    };
    step(DeleteKeyTree(userData));
    step(DeleteKeyTree(UninstallEntryKey(*canonical)));
    if (packedUpgrade) {
        step(DeleteValue(UpgradeCodeKey(*packedUpgrade), *packed));
        step(DeleteKeyIfEmpty(UpgradeCodeKey(*packedUpgrade)));
    }
    step(DeleteKeyTree(ProductKey(*packed)));
    for (const std::string& component : packedComponents) {
        step(DeleteValue(ComponentKey(component), *packed));
        step(DeleteKeyIfEmpty(ComponentKey(component)));
    }
    return first;
}

} // namespace zk::msi
