// Settings of the current test machine that tests change the way an administrator would: the
// Windows version and the proxy settings.
#pragma once

#include <string>

#include <windows.h>

namespace zktest {

// CurrentMajorVersionNumber, CurrentMinorVersionNumber and CurrentBuildNumber.
void SetWindowsVersion(DWORD major, DWORD minor, DWORD build);
// The machine's WinHTTP proxy (what "netsh winhttp set proxy" writes).
void SetMachineWinHttpProxy(const std::string& servers, const std::string& bypass = "");
// The user's static proxy under HKCU's Internet Settings.
void SetUserProxy(DWORD enable, const std::string& server);

} // namespace zktest
