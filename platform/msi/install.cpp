// msi.dll's installation functions: MsiInstallProductA with the log and user interface level that
// MsiEnableLogA and MsiSetInternalUI set for the process.
#include <windows.h>
#include <msi.h>

#include <memory>
#include <mutex>
#include <string>

#include "platform/msi/InstallSession.h"
#include "platform/msi/InstallerLock.h"
#include "platform/msi/VerboseLog.h"

namespace {

constexpr DWORD kKnownLogModes =
    INSTALLLOGMODE_FATALEXIT | INSTALLLOGMODE_ERROR | INSTALLLOGMODE_WARNING | INSTALLLOGMODE_USER |
    INSTALLLOGMODE_INFO | INSTALLLOGMODE_RESOLVESOURCE | INSTALLLOGMODE_OUTOFDISKSPACE |
    INSTALLLOGMODE_ACTIONSTART | INSTALLLOGMODE_ACTIONDATA | INSTALLLOGMODE_PROPERTYDUMP |
    INSTALLLOGMODE_COMMONDATA | INSTALLLOGMODE_VERBOSE | INSTALLLOGMODE_EXTRADEBUG |
    INSTALLLOGMODE_LOGONLYONERROR | INSTALLLOGMODE_LOGPERFORMANCE;
constexpr DWORD kKnownLogAttributes =
    INSTALLLOGATTRIBUTES_APPEND | INSTALLLOGATTRIBUTES_FLUSHEACHLINE;
constexpr DWORD kUiFlags = INSTALLUILEVEL_HIDECANCEL | INSTALLUILEVEL_PROGRESSONLY |
                           INSTALLUILEVEL_ENDDIALOG | INSTALLUILEVEL_SOURCERESONLY;

// The process's installer settings, as msi.dll keeps them from load to unload.
struct InstallerSettings {
    std::mutex mutex;
    DWORD logMode = 0;
    bool logEnabled = false;
    std::string logPath;
    DWORD logAttributes = 0;
    INSTALLUILEVEL uiLevel = INSTALLUILEVEL_DEFAULT;
    HWND owner = nullptr;
};

InstallerSettings& Settings() {
    static InstallerSettings settings;
    return settings;
}

} // namespace

extern "C" UINT WINAPI MsiEnableLogA(DWORD dwLogMode, LPCSTR szLogFile, DWORD dwLogAttributes) {
    InstallerSettings& settings = Settings();
    std::lock_guard lock(settings.mutex);
    if (szLogFile == nullptr) {
        settings.logEnabled = false;
        return ERROR_SUCCESS;
    }
    if (dwLogMode == 0 || (dwLogMode & ~kKnownLogModes) != 0 ||
        (dwLogAttributes & ~kKnownLogAttributes) != 0)
        return ERROR_INVALID_PARAMETER;
    settings.logEnabled = true;
    settings.logMode = dwLogMode;
    settings.logPath = szLogFile;
    settings.logAttributes = dwLogAttributes;
    return ERROR_SUCCESS;
}

extern "C" INSTALLUILEVEL WINAPI MsiSetInternalUI(INSTALLUILEVEL dwUILevel, HWND* phWnd) {
    InstallerSettings& settings = Settings();
    std::lock_guard lock(settings.mutex);
    DWORD level = static_cast<DWORD>(dwUILevel);
    DWORD base = level & ~kUiFlags;
    if (base > INSTALLUILEVEL_FULL)
        return INSTALLUILEVEL_NOCHANGE;
    INSTALLUILEVEL previous = settings.uiLevel;
    if (phWnd != nullptr) {
        HWND owner = settings.owner;
        settings.owner = *phWnd;
        *phWnd = owner;
    }
    if (base != INSTALLUILEVEL_NOCHANGE)
        settings.uiLevel = dwUILevel;
    return previous;
}

extern "C" UINT WINAPI MsiInstallProductA(LPCSTR szPackagePath, LPCSTR szCommandLine) {
    if (szPackagePath == nullptr)
        return ERROR_INVALID_PARAMETER;
    DWORD mode = 0;
    std::string logPath;
    bool logEnabled = false;
    DWORD attributes = 0;
    INSTALLUILEVEL uiLevel = INSTALLUILEVEL_DEFAULT;
    {
        InstallerSettings& settings = Settings();
        std::lock_guard lock(settings.mutex);
        mode = settings.logMode;
        logPath = settings.logPath;
        logEnabled = settings.logEnabled;
        attributes = settings.logAttributes;
        uiLevel = settings.uiLevel;
    }

    std::unique_ptr<zk::msi::VerboseLog> log;
    UINT result =
        zk::msi::VerboseLog::Open(mode, logEnabled ? logPath.c_str() : nullptr, attributes, log);
    if (result != ERROR_SUCCESS)
        return result;
    log->Started();
    {
        zk::msi::InstallerLock lock;
        result = lock.result();
        if (result == ERROR_INSTALL_ALREADY_RUNNING)
            log->Note("Another installation is in progress. Complete that installation before "
                      "proceeding with this install.");
        if (result == ERROR_SUCCESS)
            result = zk::msi::InstallPackage(
                szPackagePath, szCommandLine != nullptr ? szCommandLine : "", uiLevel, *log);
    }
    log->Stopped(result);
    return result;
}
