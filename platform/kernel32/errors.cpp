// The last-error value: one per thread, as on Windows.
#include <windows.h>

namespace {
thread_local DWORD tLastError = ERROR_SUCCESS;
} // namespace

extern "C" {

DWORD WINAPI GetLastError(void) {
    return tLastError;
}

void WINAPI SetLastError(DWORD dwErrCode) {
    tLastError = dwErrCode;
}

} // extern "C"
