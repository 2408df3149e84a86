// The launcher's registry key: created by INIT, deleted by CLEANUP.
#include <cstring>
#include <windows.h>

#include "launcher/InstallStatus.h"
#include "launcher/LaunchOptions.h"
#include "launcher/PublishedState.h"
#include "launcher/TaskSteps.h"
#include "launcher/log/LauncherLog.h"

DWORD InitZkRegEntries() {
    HKEY key = nullptr;
    LSTATUS result =
        RegCreateKeyExA(HKEY_LOCAL_MACHINE, kLauncherRegistryKey, 0, nullptr,
                        REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key, nullptr);
    if (result != ERROR_SUCCESS) {
        LogWrite(GetLauncherLog(), ERROR,
                 "ERROR: InitZkRegEntries : Failed to create registry path %u\n",
                 static_cast<DWORD>(result));
        return static_cast<DWORD>(result);
    }

    // The version goes in with its terminating NUL.
    DWORD versionSize = static_cast<DWORD>(std::strlen(kLauncherVersion) + 1);
    result = RegSetValueExA(key, kLauncherVersionValue, 0, REG_SZ,
                            reinterpret_cast<const BYTE*>(kLauncherVersion), versionSize);
    if (result == ERROR_SUCCESS) {
        LogWrite(GetLauncherLog(), DEBUG,
                 "DEBUG: InitZkRegEntries : Set Launcher version in registry\n");
        DWORD status = STATUS_LAUNCHER_INITIALIZED;
        result = RegSetValueExA(key, kInstallStatusValue, 0, REG_DWORD,
                                reinterpret_cast<const BYTE*>(&status), sizeof(status));
    }
    RegCloseKey(key);
    return static_cast<DWORD>(result);
}

DWORD CleanUpRegPath() {
    HKEY parent = nullptr;
    LSTATUS result =
        RegOpenKeyExA(HKEY_LOCAL_MACHINE, kCompanyRegistryKey, 0, KEY_ALL_ACCESS, &parent);
    if (result != ERROR_SUCCESS)
        return static_cast<DWORD>(result);

    result = RegDeleteTreeA(parent, kLauncherRegistrySubKey);
    if (result != ERROR_SUCCESS)
        LogWrite(GetLauncherLog(), ERROR,
                 "ERROR: CleanUpRegPath : ZKlauncher Registry cleanup failed %u\n",
                 static_cast<DWORD>(result));
    else
        LogWrite(GetLauncherLog(), DEBUG,
                 "DEBUG: CleanUpRegPath : Cleaned Launcher version from registry\n");
    RegCloseKey(parent);
    return static_cast<DWORD>(result);
}
