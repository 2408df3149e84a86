#include "launcher/InstallStatus.h"

#include <windows.h>

#include "Common/Format/ZkFormat.h"
#include "launcher/LaunchOptions.h"
#include "launcher/PublishedState.h"
#include "launcher/guest/GuestInfo.h"
#include "launcher/log/LauncherLog.h"

namespace {

struct StatusName {
    DWORD status;
    const char* name;
};

constexpr StatusName kStatusNames[] = {
    {STATUS_LAUNCHER_INITIALIZED, "STATUS_LAUNCHER_INITIALIZED"},
    {STATUS_INSTALL_STARTED, "STATUS_INSTALL_STARTED"},
    {STATUS_MSI_DOWNLOADED, "STATUS_MSI_DOWNLOADED"},
    {STATUS_MSI_DOWNLOAD_FAILED, "STATUS_MSI_DOWNLOAD_FAILED"},
    {STATUS_CONFIG_DOWNLOADED, "STATUS_CONFIG_DOWNLOADED"},
    {STATUS_CONFIG_DOWNLOAD_FAILED, "STATUS_CONFIG_DOWNLOAD_FAILED"},
    {STATUS_MSI_SIGNATURE_FAILED, "STATUS_MSI_SIGNATURE_FAILED"},
    {STATUS_MSI_SIGNATURE_VERIFIED, "STATUS_MSI_SIGNATURE_VERIFIED"},
    {STATUS_CONFIG_VERIFY_FAILED, "STATUS_CONFIG_VERIFY_FAILED"},
    {STATUS_CONFIG_VERIFIED, "STATUS_CONFIG_VERIFIED"},
    {STATUS_INSTALL_DISABLED, "STATUS_INSTALL_DISABLED"},
    {STATUS_ALREADY_INSTALLED, "STATUS_ALREADY_INSTALLED"},
    {STATUS_INSTALL_SUCCEEDED, "STATUS_INSTALL_SUCCEEDED"},
    {STATUS_DOWNLOAD_DIR_FAILED, "STATUS_DOWNLOAD_DIR_FAILED"},
};

} // namespace

const char* InstallStatusName(DWORD status) {
    for (const StatusName& entry : kStatusNames) {
        if (entry.status == status)
            return entry.name;
    }
    return nullptr;
}

int FormatInstallStatusText(DWORD status, char (&text)[kInstallStatusTextSize]) {
    return ZkFormat(text, sizeof(text), "%d", static_cast<int32_t>(status));
}

void _SetGuestInfoInstallProgress(DWORD status) {
    char text[kInstallStatusTextSize] = {};
    FormatInstallStatusText(status, text);
    GuestInfoStatus result = GuestInfoSetValue(kInstallStatusVariable, text);
    if (result != GI_OK)
        LogWrite(GetLauncherLog(), ERROR,
                 "ERROR: SetInstallProgress : Set guestinfo %s failed %u\n", kInstallStatusVariable,
                 GuestInfoStatusToWin32(result));
    else
        LogWrite(GetLauncherLog(), DEBUG,
                 "DEBUG: SetInstallProgress : Set guestInfo install progress %u\n", status);
}

DWORD SetInstallProgress(DWORD status) {
    switch (g_launchOptions.installType) {
    case FLEETX:
        break;
    case GUESTKIT:
        _SetGuestInfoInstallProgress(status);
        break;
    default:
        LogWrite(GetLauncherLog(), ERROR,
                 "ERROR: SetInstallProgress : Invalid installation type selected\n");
        return ERROR_UNSUPPORTED_TYPE;
    }

    DWORD code = _SetRegInstallProgress(status);
    if (code != ERROR_SUCCESS) {
        LogWrite(GetLauncherLog(), ERROR,
                 "ERROR: SetInstallProgress : Setting REG install progress failed- %u\n", code);
        return code;
    }
    LogWrite(GetLauncherLog(), DEBUG, "DEBUG: SetInstallProgress : Set REG install progress %u\n",
             status);
    return ERROR_SUCCESS;
}

DWORD _SetRegInstallProgress(DWORD status) {
    HKEY key = nullptr;
    LSTATUS result = RegOpenKeyExA(HKEY_LOCAL_MACHINE, kLauncherRegistryKey, 0, KEY_WRITE, &key);
    if (result != ERROR_SUCCESS) {
        LogWrite(GetLauncherLog(), ERROR,
                 "ERROR: _SetRegInstallProgress : RegOpenKeyA failed with error %u\n",
                 static_cast<DWORD>(result));
        return static_cast<DWORD>(result);
    }
    LogWrite(GetLauncherLog(), DEBUG,
             "DEBUG: _SetRegInstallProgress : Set REG install progress %u\n", status);
    DWORD data = status;
    result = RegSetValueExA(key, kInstallStatusValue, 0, REG_DWORD,
                            reinterpret_cast<const BYTE*>(&data), sizeof(data));
    RegCloseKey(key);
    return static_cast<DWORD>(result);
}
