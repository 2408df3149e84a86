// The INIT and CLEANUP tasks.
#include "launcher/Tasks.h"

#include <windows.h>

#include "launcher/InstallStatus.h"
#include "launcher/LaunchOptions.h"
#include "launcher/PublishedState.h"
#include "launcher/TaskSteps.h"
#include "launcher/guest/GuestInfo.h"
#include "launcher/log/LauncherLog.h"

DWORD InitZkLauncher() {
    DWORD result = InitZkRegEntries();
    if (result != ERROR_SUCCESS)
        return result;

    if (g_launchOptions.installType == GUESTKIT) {
        GuestInfoStatus status = GuestInfoSetValue(kLauncherVersionVariable, kLauncherVersion);
        if (status != GI_OK) {
            result = GuestInfoStatusToWin32(status);
            LogWrite(GetLauncherLog(), ERROR,
                     "ERROR: InitZkLauncher : Setting guestInfo - Launcher version failed %u\n",
                     result);
            return result;
        }
        char text[kInstallStatusTextSize] = {};
        FormatInstallStatusText(STATUS_LAUNCHER_INITIALIZED, text);
        status = GuestInfoSetValue(kInstallStatusVariable, text);
        if (status != GI_OK) {
            result = GuestInfoStatusToWin32(status);
            LogWrite(GetLauncherLog(), ERROR,
                     "ERROR: InitZkLauncher : Setting guestInfo - Install Status failed %u\n",
                     result);
        }
    }

    if (IsProductInstalled(kSensorUpgradeCode)) {
        LogWrite(GetLauncherLog(), AUDIT, "AUDIT: InitZkLauncher : Sensor is already installed\n");
        result = STATUS_ALREADY_INSTALLED;
        SetInstallProgress(STATUS_ALREADY_INSTALLED);
    }

    LogWrite(GetLauncherLog(), AUDIT, "AUDIT: InitZkLauncher : Launcher INIT completed\n");
    return result;
}

DWORD CleanUp() {
    DWORD result = CleanUpRegPath();
    if (g_launchOptions.installType == GUESTKIT) {
        CleanUpGuestInfoZkLauncherVer();
        CleanUpGuestInfoZkLauncherStatus();
    }
    LogWrite(GetLauncherLog(), AUDIT, "AUDIT: CleanUp : Launcher cleanup completed\n");
    return result;
}
