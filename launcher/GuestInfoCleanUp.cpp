// CLEANUP's guest-info steps: the variables INIT wrote are set to the empty value.
#include <windows.h>

#include "launcher/PublishedState.h"
#include "launcher/TaskSteps.h"
#include "launcher/guest/GuestInfo.h"
#include "launcher/log/LauncherLog.h"

void CleanUpGuestInfoZkLauncherVer() {
    if (GuestInfoSetValue(kLauncherVersionVariable, nullptr) != GI_OK)
        LogWrite(GetLauncherLog(), ERROR,
                 "ERROR: CleanUpGuestInfoZkLauncherVer : failed to delete guestInfo Launcher "
                 "version\n");
    else
        LogWrite(GetLauncherLog(), DEBUG,
                 "DEBUG: CleanUpGuestInfoZkLauncherVer : Deleted guestInfo Launcher version\n");
}

void CleanUpGuestInfoZkLauncherStatus() {
    if (GuestInfoSetValue(kInstallStatusVariable, nullptr) != GI_OK)
        LogWrite(GetLauncherLog(), ERROR,
                 "ERROR: CleanUpGuestInfoZkLauncherStatus : failed to delete guestInfo Sensor "
                 "install status\n");
    else
        LogWrite(GetLauncherLog(), DEBUG,
                 "DEBUG: CleanUpGuestInfoZkLauncherStatus : Deleted guestInfo Sensor install "
                 "status\n");
}
