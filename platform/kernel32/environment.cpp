// Environment expansion from the machine's environment (the registry's Session Manager
// environment), not from the host process's own.
#include <cstring>

#include <windows.h>

#include "platform/machine/MachineInfo.h"

extern "C" DWORD WINAPI ExpandEnvironmentStringsA(LPCSTR lpSrc, LPSTR lpDst, DWORD nSize) {
    if (lpSrc == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::vector<zk::machine::EnvironmentVariable> environment;
    LONG error = zk::machine::ReadEnvironment(environment);
    if (error != ERROR_SUCCESS) {
        SetLastError(static_cast<DWORD>(error));
        return 0;
    }
    std::string expanded = zk::machine::ExpandVariables(lpSrc, environment);
    // The result counts the terminating NUL, whether the text fitted or not.
    DWORD needed = static_cast<DWORD>(expanded.size() + 1);
    if (lpDst != nullptr && nSize >= needed)
        std::memcpy(lpDst, expanded.c_str(), needed);
    return needed;
}
