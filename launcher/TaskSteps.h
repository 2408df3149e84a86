// The steps of the INIT and CLEANUP tasks; only those tasks call them.
#pragma once

#include <windows.h>

// The upgrade code shared by every installer package of the sensor.
constexpr const char* kSensorUpgradeCode = "{5e0c2a47-93d1-4b8f-a6e2-0d7c41f98b35}";

// Creates the launcher's key with the version and the initial status; the registry error of the
// first failing call, 0 on success.
DWORD InitZkRegEntries();

// True when Windows Installer has at least one installed product with this upgrade code. Every
// related product is visited, so each installed one is logged.
bool IsProductInstalled(const char* upgradeCode);

// Deletes the launcher's key with everything under it; its parent stays.
DWORD CleanUpRegPath();

// Empty the guest-info variables INIT wrote.
void CleanUpGuestInfoZkLauncherVer();
void CleanUpGuestInfoZkLauncherStatus();
