// The single-instance guard: a named mutex derived from the computer name; its existence tells
// that another launcher is installing.
#include "launcher/InstanceGuard.h"

#include "launcher/BoundedText.h"
#include "launcher/log/LauncherLog.h"

HANDLE g_instanceMutex = nullptr;

namespace {

constexpr DWORD kMutexNameUnits = 56;
constexpr DWORD kMaxComputerNameUnits = 15;
constexpr WCHAR kMutexSuffix[] = L"OSTREL_ZKLAUNCHER_CLIENT_INSTANCE_MUTEX";

} // namespace

DWORD CheckLauncherInstanceExists(bool* alreadyRunning) {
    WCHAR mutexName[kMutexNameUnits] = {};
    DWORD size = kMutexNameUnits;
    DWORD status = ERROR_SUCCESS;

    const BOOL gotName = GetComputerNameW(mutexName, &size);
    if (!gotName || size > kMaxComputerNameUnits) {
        // A call that succeeded with a name too long leaves no error of its own; the guard must
        // never report 0 without a mutex.
        status = gotName ? ERROR_BUFFER_OVERFLOW : GetLastError();
        LogWrite(GetLauncherLog(), ERROR,
                 "ERROR: CheckLauncherInstanceExists : Failed to get computer name, %d, exiting\n",
                 status);
        goto exit;
    }

    // Only the low 16 bits take part, so that both builds derive the same name from a name.
    for (DWORD i = 0; i < size; ++i) {
        mutexName[i] = static_cast<WCHAR>(static_cast<WORD>(mutexName[i]) ^ kInstanceMutexScramble);
    }

    if (AppendBounded(mutexName, kMutexNameUnits, kMutexSuffix) != 0) {
        LogWrite(GetLauncherLog(), ERROR,
                 "ERROR: CheckLauncherInstanceExists : Mutex string concatenation failed, "
                 "exiting\n");
        status = ERROR_NOT_ENOUGH_MEMORY;
        goto exit;
    }

    g_instanceMutex = CreateMutexW(nullptr, FALSE, mutexName);
    status = GetLastError();
    if (g_instanceMutex == nullptr) {
        LogWrite(GetLauncherLog(), ERROR,
                 "ERROR: CheckLauncherInstanceExists : Failed to open mutex handle, status %d\n",
                 status);
        goto exit;
    }

    if (status == ERROR_ALREADY_EXISTS) {
        *alreadyRunning = true;
    }

exit:
    return status;
}
