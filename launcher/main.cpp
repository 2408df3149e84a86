// The entry point: parse the command line, open the log, run the one task, exit with 0.
#include <windows.h>

#include "launcher/InstanceGuard.h"
#include "launcher/LaunchOptions.h"
#include "launcher/Tasks.h"
#include "launcher/guest/GuestInfo.h"
#include "launcher/log/LauncherLog.h"

namespace {

constexpr DWORD kSensorAlreadyInstalled = 3026;

void RunSensorInstall(InstallUrls* urls) {
    if (g_launchOptions.installType == FLEETX) {
        urls->pkgUrl = g_launchOptions.pkgUrl;
        urls->cfgUrl = g_launchOptions.cfgUrl;
    }
    if (InitZkLauncher() == kSensorAlreadyInstalled) {
        LogWrite(GetLauncherLog(), AUDIT, "AUDIT: main : Sensor is already installed\n");
        return;
    }
    bool alreadyRunning = false;
    if (CheckLauncherInstanceExists(&alreadyRunning) == ERROR_SUCCESS) {
        // TODO(installation run): call StartRun(urls) here once it exists; its result is not
        // looked at. Until then a SENSOR_INSTALL run stops after the guard.
        return;
    }
    if (alreadyRunning) {
        LogWrite(GetLauncherLog(), AUDIT,
                 "AUDIT: main : An instance of ZKLauncher is already running, bail out\n");
    }
    // Otherwise the guard has logged its own failure.
}

void RunTask(InstallUrls* urls) {
    switch (g_launchOptions.installTask) {
    case CLEANUP:
        CleanUp();
        break;
    case SENSOR_INSTALL:
        RunSensorInstall(urls);
        break;
    case INIT:
        InitZkLauncher();
        break;
    default:
        break; // no task: only the start and exit lines
    }
}

} // namespace

int main(int argc, char** argv) {
    InstallUrls urls = {nullptr, nullptr};
    // A refused command line leaves no log: nothing is recorded, only the usage text printed.
    if (ParseCommandLine(argc, argv) == ERROR_SUCCESS) {
        InitLauncherLog();
        LogWrite(GetLauncherLog(), AUDIT, "AUDIT: main : ZK launcher starting up. Version: %s\n",
                 kLauncherVersionLabel);
        SetLogLevel();
        const DWORD status = InitGuestInfo();
        if (status != ERROR_SUCCESS) {
            LogWrite(GetLauncherLog(), ERROR,
                     "ERROR: main : Failed to initialize guestInfo module, exiting, ns = 0x%08x\n",
                     static_cast<unsigned>(status));
        } else {
            RunTask(&urls);
        }
    }
    if (g_instanceMutex != nullptr) {
        CloseHandle(g_instanceMutex);
        g_instanceMutex = nullptr;
    }
    LogWrite(GetLauncherLog(), AUDIT, "AUDIT: main : ZK launcher exiting now. Version: %s\n",
             kLauncherVersionLabel);
    CloseLauncherLog();
    return 0;
}
