// Installs the downloaded and verified package with Windows Installer: silently, with a verbose
// installer log in the temporary folder and, when the run has one, the company code as the
// installer property COMPANY_CODE.
#pragma once

#include <string>

#include <windows.h>

// 0 when the package was installed; 1627 for a null path, 87 for a company code that is too long,
// the error of the %temp% expansion or of MsiEnableLogA; otherwise MsiInstallProductA's result
// (3010 and 1641 included).
DWORD InstallZKMSI(const char* msiPath, const char* companyCode);

// InstallZKMSI, also telling the caller the installer log's path (empty when none was built).
DWORD _InstallZKMSI(const char* msiPath, const char* companyCode, std::string& logPath);

// The installer command line for a company code (null: an empty command line): the code as one
// quoted value, each double quotation mark in it doubled, so that it cannot add properties.
std::string _InstallerCommandLine(const char* companyCode);
