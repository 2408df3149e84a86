#include "platform/machine/MachineDefaults.h"

#include <cstdio>
#include <fstream>
#include <vector>

#include "platform/machine/RegistryKeys.h"
#include "platform/machine/Text.h"

namespace zk::machine {

namespace {
struct StringSetting {
    const char* name;
    const char* value;
    DWORD type;
};

LONG SetString(RegistryStore& store, KeyId key, const std::string& name, const std::string& value,
               DWORD type = REG_SZ) {
    std::vector<uint8_t> data = Utf8ToUtf16Bytes(value);
    data.push_back(0);
    data.push_back(0);
    return store.SetValue(key, name, type, data);
}

LONG SetDword(RegistryStore& store, KeyId key, const std::string& name, DWORD value) {
    std::vector<uint8_t> data(4);
    for (int i = 0; i < 4; ++i)
        data[static_cast<size_t>(i)] = static_cast<uint8_t>(value >> (8 * i));
    return store.SetValue(key, name, REG_DWORD, data);
}

LONG Create(RegistryStore& store, const char* path, KeyId& key) {
    bool created = false;
    return store.CreateKey(RegistryStore::kLocalMachine, SplitStorePath(path), key, created);
}

LONG WriteEnvironment(RegistryStore& store, const std::string& computerName) {
    KeyId key = 0;
    LONG error = Create(store, kEnvironmentKey, key);
    // The environment of a service running as LocalSystem on 64-bit Windows.
    const StringSetting settings[] = {
        {"ALLUSERSPROFILE", "C:\\ProgramData", REG_SZ},
        {"APPDATA", "C:\\Windows\\system32\\config\\systemprofile\\AppData\\Roaming", REG_SZ},
        {"CommonProgramFiles", "C:\\Program Files\\Common Files", REG_SZ},
        {"CommonProgramFiles(x86)", "C:\\Program Files (x86)\\Common Files", REG_SZ},
        {"CommonProgramW6432", "C:\\Program Files\\Common Files", REG_SZ},
        {"ComSpec", "%SystemRoot%\\system32\\cmd.exe", REG_EXPAND_SZ},
        {"DriverData", "C:\\Windows\\System32\\Drivers\\DriverData", REG_SZ},
        {"LOCALAPPDATA", "C:\\Windows\\system32\\config\\systemprofile\\AppData\\Local", REG_SZ},
        {"NUMBER_OF_PROCESSORS", "2", REG_SZ},
        {"OS", "Windows_NT", REG_SZ},
        {"Path",
         "%SystemRoot%\\system32;%SystemRoot%;%SystemRoot%\\System32\\Wbem;"
         "%SystemRoot%\\System32\\WindowsPowerShell\\v1.0\\",
         REG_EXPAND_SZ},
        {"PATHEXT", ".COM;.EXE;.BAT;.CMD;.VBS;.VBE;.JS;.JSE;.WSF;.WSH;.MSC", REG_SZ},
        {"PROCESSOR_ARCHITECTURE", "AMD64", REG_SZ},
        {"ProgramData", "C:\\ProgramData", REG_SZ},
        {"ProgramFiles", "C:\\Program Files", REG_SZ},
        {"ProgramFiles(x86)", "C:\\Program Files (x86)", REG_SZ},
        {"ProgramW6432", "C:\\Program Files", REG_SZ},
        {"PUBLIC", "C:\\Users\\Public", REG_SZ},
        {"SystemDrive", "C:", REG_SZ},
        {"SystemRoot", "C:\\Windows", REG_SZ},
        {"TEMP", "C:\\Windows\\Temp", REG_SZ},
        {"TMP", "C:\\Windows\\Temp", REG_SZ},
        {"USERDOMAIN", "WORKGROUP", REG_SZ},
        {"USERPROFILE", "C:\\Windows\\system32\\config\\systemprofile", REG_SZ},
        {"windir", "%SystemRoot%", REG_EXPAND_SZ},
    };
    for (const StringSetting& setting : settings)
        if (error == ERROR_SUCCESS)
            error = SetString(store, key, setting.name, setting.value, setting.type);
    if (error == ERROR_SUCCESS)
        error = SetString(store, key, "COMPUTERNAME", computerName);
    if (error == ERROR_SUCCESS)
        error = SetString(store, key, "USERNAME", computerName + "$");
    return error;
}

LONG WriteIdentity(RegistryStore& store, const std::string& computerName) {
    KeyId key = 0;
    LONG error = Create(store, kComputerNameKey, key);
    if (error == ERROR_SUCCESS)
        error = SetString(store, key, "ComputerName", computerName);
    if (error == ERROR_SUCCESS)
        error = Create(store, kProductOptionsKey, key);
    if (error == ERROR_SUCCESS)
        error = SetString(store, key, "ProductType", "ServerNT");
    if (error == ERROR_SUCCESS)
        error = Create(store, kCurrentVersionKey, key);
    const StringSetting strings[] = {
        {"CurrentBuildNumber", "20348", REG_SZ},
        {"CurrentBuild", "20348", REG_SZ},
        {"CurrentVersion", "6.3", REG_SZ},
        {"ProductName", "Windows Server 2022 Datacenter", REG_SZ},
        {"EditionID", "ServerDatacenter", REG_SZ},
        {"InstallationType", "Server", REG_SZ},
        {"SystemRoot", "C:\\Windows", REG_SZ},
        {"CSDVersion", "", REG_SZ},
    };
    for (const StringSetting& setting : strings)
        if (error == ERROR_SUCCESS)
            error = SetString(store, key, setting.name, setting.value, setting.type);
    if (error == ERROR_SUCCESS)
        error = SetDword(store, key, "CurrentMajorVersionNumber", 10);
    if (error == ERROR_SUCCESS)
        error = SetDword(store, key, "CurrentMinorVersionNumber", 0);
    if (error == ERROR_SUCCESS)
        error = SetDword(store, key, "UBR", 0);
    if (error == ERROR_SUCCESS)
        error = Create(store, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion", key);
    if (error == ERROR_SUCCESS)
        error = SetString(store, key, "ProgramFilesDir", "C:\\Program Files");
    if (error == ERROR_SUCCESS)
        error = SetString(store, key, "CommonFilesDir", "C:\\Program Files\\Common Files");
    return error;
}

LONG WriteEmptyKeys(RegistryStore& store) {
    LONG error = ERROR_SUCCESS;
    KeyId key = 0;
    for (const char* name : {"ROOT", "CA", "MY", "TrustedPublisher", "Disallowed"}) {
        for (const char* part : {"Certificates", "CRLs", "CTLs"}) {
            std::string path = std::string(kSystemCertificatesKey) + "\\" + name + "\\" + part;
            if (error == ERROR_SUCCESS)
                error = Create(store, path.c_str(), key);
        }
    }
    for (const char* path :
         {kClassesKey, kSimulationKey, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall"})
        if (error == ERROR_SUCCESS)
            error = Create(store, path, key);
    bool created = false;
    if (error == ERROR_SUCCESS)
        error = store.CreateKey(RegistryStore::kCurrentUser, {"Software"}, key, created);
    for (const char* user : {".DEFAULT", "S-1-5-18"})
        if (error == ERROR_SUCCESS)
            error = store.CreateKey(RegistryStore::kUsers, {user}, key, created);
    return error;
}
} // namespace

bool CreateDefaultFolders(const std::filesystem::path& root, std::string& error) {
    const char* const folders[] = {
        "drive_c/Windows/Temp",
        "drive_c/Windows/System32",
        "drive_c/Program Files/Ostrel/ZkLauncher",
        "drive_c/Program Files/Common Files",
        "drive_c/Program Files (x86)",
        "drive_c/ProgramData",
        "drive_c/Users/Public",
        "objects",
        "vm",
    };
    for (const char* folder : folders) {
        std::error_code ec;
        std::filesystem::create_directories(root / folder, ec);
        if (ec) {
            error = "cannot create " + (root / folder).string() + ": " + ec.message();
            return false;
        }
    }
    std::ofstream debugLog(root / "debug.log", std::ios::app);
    if (!debugLog) {
        error = "cannot create " + (root / "debug.log").string();
        return false;
    }
    return true;
}

std::string DefaultComputerName(const std::filesystem::path& root) {
    uint32_t hash = 2166136261u; // FNV-1a
    for (unsigned char c : root.string()) {
        hash ^= c;
        hash *= 16777619u;
    }
    char name[16];
    std::snprintf(name, sizeof name, "ZK-%08X", hash);
    return name;
}

LONG WriteDefaultRegistry(RegistryStore& store, const std::string& computerName) {
    LONG error = WriteEnvironment(store, computerName);
    if (error == ERROR_SUCCESS)
        error = WriteIdentity(store, computerName);
    if (error == ERROR_SUCCESS)
        error = WriteEmptyKeys(store);
    return error;
}

} // namespace zk::machine
