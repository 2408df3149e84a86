// zkmachine reg: query, add and delete registry keys and values, printing like reg.exe.
#include <cstdio>
#include <optional>

#include <windows.h>

#include "platform/advapi32/registry_handles.h"
#include "platform/machine/Text.h"
#include "tools/zkmachine/Command.h"
#include "tools/zkmachine/MachineAccess.h"
#include "tools/zkmachine/RegData.h"

namespace zkmachine {

namespace {
constexpr int kNotDone = 1; // the operation failed (a missing key or value, a refusal)

struct KeyName {
    HKEY root = nullptr;
    std::string rootName; // the long form, as reg.exe prints it
    std::string subKey;   // below the root, without a trailing backslash
    std::string Full() const { return subKey.empty() ? rootName : rootName + "\\" + subKey; }
};

bool ParseKey(const std::string& text, KeyName& key) {
    const struct {
        const char* shortName;
        const char* longName;
        HKEY handle;
    } roots[] = {
        {"HKLM", "HKEY_LOCAL_MACHINE", HKEY_LOCAL_MACHINE},
        {"HKCU", "HKEY_CURRENT_USER", HKEY_CURRENT_USER},
        {"HKU", "HKEY_USERS", HKEY_USERS},
        {"HKCR", "HKEY_CLASSES_ROOT", HKEY_CLASSES_ROOT},
    };
    size_t slash = text.find('\\');
    std::string first = text.substr(0, slash);
    std::string rest = slash == std::string::npos ? "" : text.substr(slash + 1);
    if (!rest.empty() && rest.back() == '\\')
        rest.pop_back();
    if (rest.find("\\\\") != std::string::npos || (!rest.empty() && rest.front() == '\\') ||
        (slash != std::string::npos && slash + 1 < text.size() && rest.empty()))
        return false;
    for (const auto& root : roots) {
        if (zk::machine::NamesEqual(first, root.shortName) ||
            zk::machine::NamesEqual(first, root.longName)) {
            key = {root.handle, root.longName, rest};
            return true;
        }
    }
    return false;
}

struct Switches {
    std::optional<std::string> valueName; // /v NAME, or "" for /ve
    std::optional<std::string> type;
    std::optional<std::string> data;
    bool force = false;
};

bool IsSwitch(const std::string& word, const char* name) {
    return (word[0] == '/' || word[0] == '-') && zk::machine::NamesEqual(word.substr(1), name);
}

// The switches after KEY; `allowed` names those the subcommand takes ("vetdf").
bool ParseSwitches(const Arguments& args, const std::string& allowed, Switches& out,
                   std::string& error) {
    for (size_t i = 1; i < args.size(); ++i) {
        const std::string& word = args[i];
        auto takeValue = [&](std::optional<std::string>& slot, const char* name) {
            if (slot) {
                error = std::string("/") + name + " given twice";
                return false;
            }
            if (i + 1 >= args.size()) {
                error = std::string("/") + name + " needs a value";
                return false;
            }
            slot = args[++i];
            return true;
        };
        bool ok = true;
        if (word.size() >= 2 && IsSwitch(word, "v") && allowed.find('v') != std::string::npos)
            ok = takeValue(out.valueName, "v");
        else if (word.size() >= 2 && IsSwitch(word, "ve") &&
                 allowed.find('e') != std::string::npos) {
            ok = !out.valueName;
            out.valueName = "";
            if (!ok)
                error = "/v and /ve exclude each other";
        } else if (word.size() >= 2 && IsSwitch(word, "t") &&
                   allowed.find('t') != std::string::npos)
            ok = takeValue(out.type, "t");
        else if (word.size() >= 2 && IsSwitch(word, "d") && allowed.find('d') != std::string::npos)
            ok = takeValue(out.data, "d");
        else if (word.size() >= 2 && IsSwitch(word, "f") && allowed.find('f') != std::string::npos)
            out.force = true;
        else {
            error = "unexpected argument '" + word + "'";
            ok = false;
        }
        if (!ok)
            return false;
    }
    return true;
}

int NotDone(const std::string& message) {
    std::fprintf(stderr, "zkmachine: %s\n", message.c_str());
    return kNotDone;
}

// Opens the key the user named; 0, or the exit status after saying why not.
int OpenNamedKey(const KeyName& name, REGSAM access, HKEY& handle, zk::advapi32::OpenKey& key) {
    LONG error = RegOpenKeyExA(name.root, name.subKey.c_str(), 0, access, &handle);
    if (error == ERROR_SUCCESS)
        error = zk::advapi32::ResolveKey(handle, key);
    if (error != ERROR_SUCCESS)
        return NotDone(name.Full() + ": " + RegistryErrorText(error));
    return 0;
}

void PrintValue(const zk::machine::RegValue& value) {
    std::printf("    %s    %s    %s\n", value.name.empty() ? "(Default)" : value.name.c_str(),
                RegTypeName(value.type), FormatRegData(value).c_str());
}

int Query(const KeyName& name, const Switches& switches) {
    HKEY handle = nullptr;
    zk::advapi32::OpenKey key;
    if (int status = OpenNamedKey(name, KEY_READ, handle, key); status != 0)
        return status;
    int status = 0;
    if (switches.valueName) {
        zk::machine::RegValue value;
        LONG error = key.store->GetValue(key.id, *switches.valueName, value);
        if (error != ERROR_SUCCESS) {
            status = NotDone(name.Full() + " " +
                             (switches.valueName->empty() ? "(Default)" : *switches.valueName) +
                             ": " + RegistryErrorText(error));
        } else {
            std::printf("\n%s\n", name.Full().c_str());
            PrintValue(value);
            std::printf("\n");
        }
    } else {
        std::vector<zk::machine::RegValue> values;
        std::vector<std::string> subkeys;
        LONG error = key.store->ListValues(key.id, values);
        if (error == ERROR_SUCCESS)
            error = key.store->ListSubkeys(key.id, subkeys);
        if (error != ERROR_SUCCESS) {
            status = NotDone(name.Full() + ": " + RegistryErrorText(error));
        } else {
            std::printf("\n");
            if (!values.empty()) {
                std::printf("%s\n", name.Full().c_str());
                for (const zk::machine::RegValue& value : values)
                    PrintValue(value);
                std::printf("\n");
            }
            for (const std::string& subkey : subkeys)
                std::printf("%s\\%s\n", name.Full().c_str(), subkey.c_str());
        }
    }
    RegCloseKey(handle);
    return status;
}

int Add(const KeyName& name, const Switches& switches) {
    if ((switches.type || switches.data) && !switches.valueName)
        return Fail("reg add: /t and /d need /v NAME (or /ve)");
    DWORD type = REG_SZ;
    if (switches.type && !ParseRegType(*switches.type, type))
        return Fail("reg add: unknown type '" + *switches.type +
                    "' (REG_SZ, REG_EXPAND_SZ, REG_DWORD, REG_QWORD, REG_BINARY or REG_MULTI_SZ)");
    std::vector<uint8_t> bytes;
    std::string error;
    if (switches.valueName && !ParseRegData(type, switches.data.value_or(""), bytes, error))
        return Fail("reg add: " + error);
    if (name.subKey.empty() && !switches.valueName)
        return Fail("reg add: a root key exists already");

    // reg.exe asks before it overwrites; this tool has no prompt and wants /f instead.
    HKEY existing = nullptr;
    if (switches.valueName && !switches.force &&
        RegOpenKeyExA(name.root, name.subKey.c_str(), 0, KEY_QUERY_VALUE, &existing) ==
            ERROR_SUCCESS) {
        LONG found = RegQueryValueExA(existing, switches.valueName->c_str(), nullptr, nullptr,
                                      nullptr, nullptr);
        RegCloseKey(existing);
        if (found == ERROR_SUCCESS)
            return NotDone("value " + *switches.valueName + " exists in " + name.Full() +
                           " (add /f to overwrite it)");
    }
    HKEY handle = nullptr;
    LONG status = RegCreateKeyExA(name.root, name.subKey.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                                  nullptr, &handle, nullptr);
    if (status == ERROR_SUCCESS && switches.valueName)
        status = RegSetValueExA(handle, switches.valueName->c_str(), 0, type, bytes.data(),
                                static_cast<DWORD>(bytes.size()));
    if (handle != nullptr)
        RegCloseKey(handle);
    if (status != ERROR_SUCCESS)
        return NotDone(name.Full() + ": " + RegistryErrorText(status));
    std::printf("The operation completed successfully.\n");
    return 0;
}

int Delete(const KeyName& name, const Switches& switches) {
    if (!switches.force)
        return Fail("reg delete: add /f (this tool does not ask before deleting)");
    LONG error = ERROR_SUCCESS;
    if (switches.valueName) {
        HKEY handle = nullptr;
        zk::advapi32::OpenKey key;
        if (int status = OpenNamedKey(name, KEY_SET_VALUE, handle, key); status != 0)
            return status;
        error = key.store->DeleteValue(key.id, *switches.valueName);
        RegCloseKey(handle);
    } else if (name.subKey.empty()) {
        return Fail("reg delete: a root key cannot be deleted");
    } else {
        error = RegDeleteTreeA(name.root, name.subKey.c_str());
    }
    if (error != ERROR_SUCCESS)
        return NotDone(name.Full() + ": " + RegistryErrorText(error));
    std::printf("The operation completed successfully.\n");
    return 0;
}

int Run(const Arguments& args) {
    if (args.size() < 2)
        return Fail("usage: reg query|add|delete KEY [...] (try: zkmachine help)");
    const std::string& operation = args[0];
    Arguments rest(args.begin() + 1, args.end());
    KeyName name;
    if (!ParseKey(rest[0], name))
        return Fail("invalid key name '" + rest[0] +
                    "' (HKLM, HKCU, HKU or HKCR, or their long names, then \\SUBKEY...)");
    Switches switches;
    std::string error;
    const char* allowed = operation == "query"    ? "ve"
                          : operation == "add"    ? "vetdf"
                          : operation == "delete" ? "vef"
                                                  : nullptr;
    if (allowed == nullptr)
        return Fail("unknown reg operation '" + operation + "' (query, add or delete)");
    if (!ParseSwitches(rest, allowed, switches, error))
        return Fail("reg " + operation + ": " + error);

    // A damaged store is reported before anything is tried on it.
    std::shared_ptr<zk::machine::RegistryStore> store;
    if (int status = OpenMachineRegistry(store); status != 0)
        return status;
    if (operation == "query")
        return Query(name, switches);
    if (operation == "add")
        return Add(name, switches);
    return Delete(name, switches);
}

const CommandRegistration registration({
    "reg",
    "reg query KEY [/v NAME]     print a key's values and subkeys, or one value, like reg.exe\n"
    "reg add KEY [/v NAME [/t TYPE] [/d DATA]] [/f]\n"
    "                            TYPE: REG_SZ REG_EXPAND_SZ REG_DWORD REG_QWORD REG_BINARY\n"
    "                            REG_MULTI_SZ (items split by \\0); /f overwrites a value\n"
    "reg delete KEY [/v NAME] /f delete a key with all below it, or one value\n"
    "                            KEY: HKLM|HKCU|HKU|HKCR (or the long names)\\SUBKEY...;\n"
    "                            /ve stands for the default value",
    Run,
});
} // namespace

} // namespace zkmachine
