// Enumerating a key's subkeys and values by index. Indexes follow the order in which the entries
// were created; like Windows, nothing promises that order to callers.
#include <cstring>
#include <string>
#include <vector>

#include <windows.h>

#include "platform/advapi32/registry_data.h"
#include "platform/advapi32/registry_handles.h"

using zk::advapi32::OpenKey;

namespace {

// Copies a name with its NUL when the room (in characters, NUL included) allows; the length
// stored excludes the NUL. Too little room leaves both the buffer and the length alone.
LONG CopyName(const std::string& name, LPSTR buffer, LPDWORD room) {
    if (name.size() + 1 > *room)
        return ERROR_MORE_DATA;
    std::memcpy(buffer, name.c_str(), name.size() + 1);
    *room = static_cast<DWORD>(name.size());
    return ERROR_SUCCESS;
}

} // namespace

extern "C" {

LSTATUS WINAPI RegEnumKeyExA(HKEY hKey, DWORD dwIndex, LPSTR lpName, LPDWORD lpcchName,
                             LPDWORD lpReserved, LPSTR lpClass, LPDWORD lpcchClass,
                             PFILETIME lpftLastWriteTime) {
    if (lpName == nullptr || lpcchName == nullptr || lpReserved != nullptr ||
        (lpClass != nullptr && lpcchClass == nullptr))
        return ERROR_INVALID_PARAMETER;
    OpenKey key;
    LONG error = zk::advapi32::ResolveKeyWithAccess(hKey, KEY_ENUMERATE_SUB_KEYS, key);
    if (error != ERROR_SUCCESS)
        return error;
    std::vector<std::string> names;
    error = key.store->ListSubkeys(key.id, names);
    if (error != ERROR_SUCCESS)
        return error;
    if (dwIndex >= names.size())
        return ERROR_NO_MORE_ITEMS;

    error = CopyName(names[dwIndex], lpName, lpcchName);
    // Keys here have no class and no recorded write time.
    if (error == ERROR_SUCCESS && lpClass != nullptr)
        error = CopyName("", lpClass, lpcchClass);
    if (error == ERROR_SUCCESS && lpftLastWriteTime != nullptr)
        *lpftLastWriteTime = FILETIME{};
    return error;
}

LSTATUS WINAPI RegEnumValueA(HKEY hKey, DWORD dwIndex, LPSTR lpValueName, LPDWORD lpcchValueName,
                             LPDWORD lpReserved, LPDWORD lpType, LPBYTE lpData, LPDWORD lpcbData) {
    if (lpValueName == nullptr || lpcchValueName == nullptr || lpReserved != nullptr ||
        (lpData != nullptr && lpcbData == nullptr))
        return ERROR_INVALID_PARAMETER;
    OpenKey key;
    LONG error = zk::advapi32::ResolveKeyWithAccess(hKey, KEY_QUERY_VALUE, key);
    if (error != ERROR_SUCCESS)
        return error;
    std::vector<zk::machine::RegValue> values;
    error = key.store->ListValues(key.id, values);
    if (error != ERROR_SUCCESS)
        return error;
    if (dwIndex >= values.size())
        return ERROR_NO_MORE_ITEMS;
    const zk::machine::RegValue& value = values[dwIndex];

    error = CopyName(value.name, lpValueName, lpcchValueName);
    if (error != ERROR_SUCCESS)
        return error;
    if (lpType != nullptr)
        *lpType = value.type;
    return zk::advapi32::CopyValueData(value, lpData, lpcbData);
}

} // extern "C"
