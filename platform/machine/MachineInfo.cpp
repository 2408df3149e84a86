#include "platform/machine/MachineInfo.h"

#include <cstdlib>

#include "platform/machine/RegistryKeys.h"
#include "platform/machine/RegistryStore.h"
#include "platform/machine/Text.h"

namespace zk::machine {

namespace {
std::string StringOf(const RegValue& value) {
    std::string text = Utf16BytesToUtf8(value.data.data(), value.data.size());
    while (!text.empty() && text.back() == '\0')
        text.pop_back();
    return text;
}

LONG OpenMachineKey(const char* path, std::shared_ptr<RegistryStore>& store, KeyId& key) {
    LONG error = MachineRegistry(store);
    if (error == ERROR_SUCCESS)
        error = store->FindKey(RegistryStore::kLocalMachine, SplitStorePath(path), key);
    return error;
}

LONG ReadString(RegistryStore& store, KeyId key, const char* name, std::string& out) {
    RegValue value;
    LONG error = store.GetValue(key, name, value);
    if (error == ERROR_SUCCESS && value.type != REG_SZ && value.type != REG_EXPAND_SZ)
        error = ERROR_INVALID_DATATYPE;
    if (error == ERROR_SUCCESS)
        out = StringOf(value);
    return error;
}

LONG ReadDword(RegistryStore& store, KeyId key, const char* name, DWORD& out) {
    RegValue value;
    LONG error = store.GetValue(key, name, value);
    if (error == ERROR_SUCCESS && (value.type != REG_DWORD || value.data.size() != 4))
        error = ERROR_INVALID_DATATYPE;
    if (error == ERROR_SUCCESS)
        out = value.data[0] | (value.data[1] << 8) | (value.data[2] << 16) |
              (static_cast<DWORD>(value.data[3]) << 24);
    return error;
}
} // namespace

std::string ExpandVariables(std::string_view text,
                            const std::vector<EnvironmentVariable>& environment) {
    std::string out;
    size_t i = 0;
    while (i < text.size()) {
        size_t open = text.find('%', i);
        if (open == std::string_view::npos) {
            out.append(text.substr(i));
            break;
        }
        out.append(text.substr(i, open - i));
        size_t close = text.find('%', open + 1);
        if (close == std::string_view::npos) {
            out.append(text.substr(open));
            break;
        }
        std::string value;
        if (close > open + 1 &&
            FindVariable(environment, text.substr(open + 1, close - open - 1), value))
            out.append(value);
        else
            out.append(text.substr(open, close - open + 1));
        i = close + 1;
    }
    return out;
}

bool FindVariable(const std::vector<EnvironmentVariable>& environment, std::string_view name,
                  std::string& value) {
    std::string folded = FoldName(name);
    for (const EnvironmentVariable& variable : environment) {
        if (FoldName(variable.name) == folded) {
            value = variable.value;
            return true;
        }
    }
    return false;
}

LONG ReadEnvironment(std::vector<EnvironmentVariable>& out) {
    std::shared_ptr<RegistryStore> store;
    KeyId key = 0;
    LONG error = OpenMachineKey(kEnvironmentKey, store, key);
    std::vector<RegValue> values;
    if (error == ERROR_SUCCESS)
        error = store->ListValues(key, values);
    if (error != ERROR_SUCCESS)
        return error;
    // As Windows builds it: plain strings first, then the expandable ones, which may refer to
    // the plain ones only.
    std::vector<EnvironmentVariable> environment;
    for (const RegValue& value : values)
        if (value.type == REG_SZ && !value.name.empty())
            environment.push_back({value.name, StringOf(value)});
    std::vector<EnvironmentVariable> plain = environment;
    for (const RegValue& value : values)
        if (value.type == REG_EXPAND_SZ && !value.name.empty())
            environment.push_back({value.name, ExpandVariables(StringOf(value), plain)});
    out = std::move(environment);
    return ERROR_SUCCESS;
}

LONG ReadComputerName(std::string& out) {
    std::shared_ptr<RegistryStore> store;
    KeyId key = 0;
    LONG error = OpenMachineKey(kComputerNameKey, store, key);
    if (error == ERROR_SUCCESS)
        error = ReadString(*store, key, "ComputerName", out);
    return error;
}

LONG ReadVersion(MachineVersion& out) {
    std::shared_ptr<RegistryStore> store;
    KeyId key = 0;
    LONG error = OpenMachineKey(kCurrentVersionKey, store, key);
    MachineVersion version;
    std::string build;
    if (error == ERROR_SUCCESS)
        error = ReadDword(*store, key, "CurrentMajorVersionNumber", version.major);
    if (error == ERROR_SUCCESS)
        error = ReadDword(*store, key, "CurrentMinorVersionNumber", version.minor);
    if (error == ERROR_SUCCESS)
        error = ReadString(*store, key, "CurrentBuildNumber", build);
    if (error != ERROR_SUCCESS)
        return error;
    char* end = nullptr;
    version.build = static_cast<DWORD>(std::strtoul(build.c_str(), &end, 10));
    if (build.empty() || *end != '\0')
        return ERROR_INVALID_DATA;
    if (ReadString(*store, key, "CSDVersion", version.servicePack) != ERROR_SUCCESS)
        version.servicePack.clear();
    DWORD servicePack = 0;
    if (ReadDword(*store, key, "CSDVersionNumber", servicePack) == ERROR_SUCCESS) {
        version.servicePackMajor = static_cast<WORD>(servicePack >> 8);
        version.servicePackMinor = static_cast<WORD>(servicePack & 0xFF);
    }
    // Servers run Terminal Services; every edition since Vista counts as single-user TS.
    std::string productType;
    KeyId options = 0;
    if (store->FindKey(RegistryStore::kLocalMachine, SplitStorePath(kProductOptionsKey), options) ==
            ERROR_SUCCESS &&
        ReadString(*store, options, "ProductType", productType) == ERROR_SUCCESS) {
        if (NamesEqual(productType, "ServerNT"))
            version.productType = VER_NT_SERVER;
        else if (NamesEqual(productType, "LanmanNT"))
            version.productType = VER_NT_DOMAIN_CONTROLLER;
    }
    version.suiteMask = version.productType == VER_NT_WORKSTATION ? 0x0100 : 0x0110;
    out = version;
    return ERROR_SUCCESS;
}

} // namespace zk::machine
