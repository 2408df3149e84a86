// The package installation step of a sensor installation run.
#include "launcher/Installer.h"

#include <windows.h>
#include <msi.h>

#include <cstring>
#include <ctime>

#include "Common/Format/ZkFormat.h"
#include "launcher/log/LauncherLog.h"

namespace {

constexpr size_t kPathSize = MAX_PATH;
// strlen("COMPANY_CODE=") plus the two quotes; with the NUL the limit is 260 exclusive.
constexpr size_t kCommandLineOverhead = 15;

// "%temp%\Zkinstall-MM-DD-YYYY-HH-MM.log" for the current local time; the date part is left out
// when it cannot be formatted.
void BuildLogPath(const char* temp, std::string& path) {
    path = temp;
    path += "\\Zkinstall";
    const time_t now = time(nullptr);
    const tm* local = localtime(&now);
    char datePart[kPathSize] = {};
    if (local != nullptr &&
        ZkFormat(datePart, sizeof datePart, "-%02d-%02d-%04d-%02d-%02d", local->tm_mon + 1,
                 local->tm_mday, local->tm_year + 1900, local->tm_hour, local->tm_min) > 0)
        path += datePart;
    path += ".log";
}

} // namespace

std::string _InstallerCommandLine(const char* companyCode) {
    std::string commandLine;
    if (companyCode == nullptr)
        return commandLine;
    commandLine = "COMPANY_CODE=\"";
    for (const char* c = companyCode; *c != '\0'; ++c) {
        commandLine += *c;
        if (*c == '"')
            commandLine += '"';
    }
    commandLine += '"';
    return commandLine;
}

DWORD _InstallZKMSI(const char* msiPath, const char* companyCode, std::string& logPath) {
    logPath.clear();
    if (msiPath == nullptr)
        return ERROR_FUNCTION_FAILED;

    char temp[kPathSize] = {};
    // Cleared first so that a value too long for the buffer cannot report a stale error.
    SetLastError(ERROR_SUCCESS);
    const DWORD expanded = ExpandEnvironmentStringsA("%temp%", temp, kPathSize);
    if (expanded == 0 || expanded > kPathSize) {
        DWORD error = GetLastError();
        // A value too long for the buffer sets no error; it must not read as success.
        if (error == ERROR_SUCCESS)
            error = ERROR_INSUFFICIENT_BUFFER;
        LogWrite(GetLauncherLog(), ERROR,
                 "ERROR: InstallZKMSI : failed to expand %%temp%%  error code %d\n",
                 static_cast<int>(error));
        return error;
    }
    BuildLogPath(temp, logPath);

    const UINT logResult =
        MsiEnableLogA(INSTALLLOGMODE_VERBOSE, logPath.c_str(), INSTALLLOGATTRIBUTES_APPEND);
    if (logResult != ERROR_SUCCESS) {
        LogWrite(GetLauncherLog(), ERROR,
                 "ERROR: InstallZKMSI : failed to set log mode to verbose %d\n",
                 static_cast<int>(logResult));
        return logResult;
    }
    MsiSetInternalUI(INSTALLUILEVEL_NONE, nullptr);

    if (companyCode != nullptr && strlen(companyCode) + kCommandLineOverhead >= kPathSize) {
        LogWrite(GetLauncherLog(), ERROR,
                 "ERROR: InstallZKMSI : COMPANY_CODE is longer than expected\n");
        return ERROR_INVALID_PARAMETER;
    }
    const std::string commandLine = _InstallerCommandLine(companyCode);

    const UINT result = MsiInstallProductA(msiPath, commandLine.c_str());
    if (result != ERROR_SUCCESS)
        LogWrite(GetLauncherLog(), ERROR,
                 "ERROR: InstallZKMSI : failed to install sensor. Path %s Error %u\n", msiPath,
                 static_cast<unsigned>(result));
    return result;
}

DWORD InstallZKMSI(const char* msiPath, const char* companyCode) {
    std::string logPath;
    return _InstallZKMSI(msiPath, companyCode, logPath);
}
