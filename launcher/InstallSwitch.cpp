#include "launcher/InstallSwitch.h"

#include <windows.h>

#include "launcher/PublishedState.h"
#include "launcher/log/LauncherLog.h"

bool IsSensorInstallDisabled() {
    // The value's type is deliberately not checked: whatever 4 bytes it holds are the switch.
    DWORD disabled = 0;
    DWORD size = sizeof(disabled);
    HKEY key = nullptr;
    LSTATUS result = RegOpenKeyExA(HKEY_LOCAL_MACHINE, kLauncherRegistryKey, 0, KEY_READ, &key);
    if (result == ERROR_SUCCESS) {
        result = RegQueryValueExA(key, kDisableInstallValue, nullptr, nullptr,
                                  reinterpret_cast<BYTE*>(&disabled), &size);
        RegCloseKey(key);
    }
    if (result != ERROR_SUCCESS) {
        LogWrite(GetLauncherLog(), DEBUG,
                 "DEBUG: IsSensorInstallDisabled : Failed to read key %s from registry error code "
                 "%u\n",
                 kDisableInstallValue, static_cast<DWORD>(result));
        return false;
    }
    return disabled == 1;
}
