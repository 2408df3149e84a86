// The parsed command line: written once by ParseCommandLine, read by everything after it.
#pragma once

#include <cstdint>
#include <windows.h>

enum InstallType : int32_t { INSTALL_TYPE_NONE = 0, FLEETX = 1, GUESTKIT = 2 };
enum InstallTask : int32_t { INSTALL_TASK_NONE = 0, CLEANUP = 1, SENSOR_INSTALL = 2, INIT = 3 };

struct LaunchOptions {
    InstallType installType;
    InstallTask installTask;
    const char* pkgUrl; // points into argv; never copied or freed
    const char* cfgUrl;
};

// Handed by main to the installation run; both null unless the install type is FLEETX.
struct InstallUrls {
    const char* pkgUrl;
    const char* cfgUrl;
};

extern LaunchOptions g_launchOptions;

// "1.3.1": what INIT publishes.
extern const char* const kLauncherVersion;
// "1.3.1 build-N": only for the start and exit lines.
extern const char* const kLauncherVersionLabel;

DWORD ParseCommandLine(int argc, char** argv);
void ConsolePrint(const char* format, ...);
