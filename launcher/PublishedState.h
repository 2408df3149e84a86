// Where the launcher publishes its version and install status, and where it finds its switches.
#pragma once

// Under HKLM, in the machine's native registry view.
constexpr const char* kCompanyRegistryKey = "SOFTWARE\\Ostrel, Inc.";
constexpr const char* kLauncherRegistrySubKey = "ZkLauncher";
constexpr const char* kLauncherRegistryKey = "SOFTWARE\\Ostrel, Inc.\\ZkLauncher";

constexpr const char* kLauncherVersionValue = "Zk.LauncherVersion"; // REG_SZ
constexpr const char* kInstallStatusValue = "Zk.InstallStatus";     // REG_DWORD
constexpr const char* kDisableInstallValue = "DisableZKInstall";    // 1 disables installation

// The guest-info variables the launcher writes carry "Zk." (the ones it reads carry "Zk/.").
constexpr const char* kLauncherVersionVariable = "Zk.LauncherVersion";
constexpr const char* kInstallStatusVariable = "Zk.InstallStatus";
