// The NetBIOS name of the machine, from the registry.
#include <windows.h>

#include "platform/machine/MachineInfo.h"
#include "platform/machine/Text.h"

extern "C" BOOL WINAPI GetComputerNameW(LPWSTR lpBuffer, LPDWORD nSize) {
    if (nSize == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::string name;
    LONG error = zk::machine::ReadComputerName(name);
    if (error != ERROR_SUCCESS) {
        SetLastError(static_cast<DWORD>(error));
        return FALSE;
    }
    std::u32string wide;
    zk::machine::DecodeUtf8(name, wide, false);
    if (wide.size() > MAX_COMPUTERNAME_LENGTH)
        wide.resize(MAX_COMPUTERNAME_LENGTH); // a NetBIOS name has at most 15 characters
    DWORD length = static_cast<DWORD>(wide.size());
    if (*nSize < length + 1) {
        *nSize = length + 1; // the room needed, with the NUL
        SetLastError(ERROR_BUFFER_OVERFLOW);
        return FALSE;
    }
    if (lpBuffer == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    for (DWORD i = 0; i < length; ++i)
        lpBuffer[i] = static_cast<WCHAR>(wide[i]);
    lpBuffer[length] = 0;
    *nSize = length; // the characters copied, without the NUL
    return TRUE;
}
