// Writing and reading registry values. Strings are kept in UTF-16, as Windows keeps them; the
// ANSI calls convert on the way in and out, so their sizes are those of the ANSI text.
#include <windows.h>

#include "platform/advapi32/registry_data.h"
#include "platform/advapi32/registry_handles.h"

using zk::advapi32::OpenKey;

extern "C" {

LSTATUS WINAPI RegSetValueExA(HKEY hKey, LPCSTR lpValueName, DWORD Reserved, DWORD dwType,
                              const BYTE* lpData, DWORD cbData) {
    (void)Reserved;
    OpenKey key;
    LONG error = zk::advapi32::ResolveKeyWithAccess(hKey, KEY_SET_VALUE, key);
    if (error != ERROR_SUCCESS)
        return error;
    if (lpData == nullptr && cbData != 0)
        return ERROR_NOACCESS;
    return key.store->SetValue(key.id, lpValueName ? lpValueName : "", dwType,
                               zk::advapi32::StoredValueData(dwType, lpData, cbData));
}

LSTATUS WINAPI RegQueryValueExA(HKEY hKey, LPCSTR lpValueName, LPDWORD lpReserved, LPDWORD lpType,
                                LPBYTE lpData, LPDWORD lpcbData) {
    if (lpReserved != nullptr || (lpData != nullptr && lpcbData == nullptr))
        return ERROR_INVALID_PARAMETER;
    OpenKey key;
    LONG error = zk::advapi32::ResolveKeyWithAccess(hKey, KEY_QUERY_VALUE, key);
    if (error != ERROR_SUCCESS)
        return error;
    zk::machine::RegValue value;
    error = key.store->GetValue(key.id, lpValueName ? lpValueName : "", value);
    if (error != ERROR_SUCCESS)
        return error;
    if (lpType != nullptr)
        *lpType = value.type;
    return zk::advapi32::CopyValueData(value, lpData, lpcbData);
}

} // extern "C"
