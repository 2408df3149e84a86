// Opening, creating, deleting and closing registry keys.
#include <windows.h>

#include "platform/advapi32/registry_handles.h"

using zk::advapi32::OpenKey;

namespace {
// Windows lets no program add keys right below HKEY_LOCAL_MACHINE or HKEY_USERS: those hold the
// loaded hives only.
bool IsHiveList(zk::machine::KeyId id) {
    return id == zk::machine::RegistryStore::kLocalMachine ||
           id == zk::machine::RegistryStore::kUsers;
}

// The key a handle stands for and the names of a subkey path below it.
LONG ResolveSubKey(HKEY handle, LPCSTR subKey, OpenKey& parent, std::vector<std::string>& names) {
    LONG error = zk::advapi32::ResolveKey(handle, parent);
    if (error == ERROR_SUCCESS)
        error = zk::advapi32::SplitSubKey(subKey, names);
    return error;
}
} // namespace

extern "C" {

LSTATUS WINAPI RegOpenKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD ulOptions, REGSAM samDesired,
                             PHKEY phkResult) {
    (void)ulOptions; // REG_OPTION_OPEN_LINK: this registry has no links
    if (phkResult == nullptr)
        return ERROR_INVALID_PARAMETER;
    *phkResult = nullptr;
    OpenKey parent;
    std::vector<std::string> names;
    LONG error = ResolveSubKey(hKey, lpSubKey, parent, names);
    OpenKey key = parent;
    if (error == ERROR_SUCCESS)
        error = parent.store->FindKey(parent.id, names, key.id);
    if (error == ERROR_SUCCESS) {
        key.access = zk::advapi32::NormaliseAccess(samDesired);
        *phkResult = zk::advapi32::AddHandle(key);
    }
    return error;
}

LSTATUS WINAPI RegCreateKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD Reserved, LPSTR lpClass,
                               DWORD dwOptions, REGSAM samDesired,
                               const LPSECURITY_ATTRIBUTES lpSecurityAttributes, PHKEY phkResult,
                               LPDWORD lpdwDisposition) {
    // Classes, volatility and key security are not kept: every key lasts and is open to all.
    (void)Reserved, (void)lpClass, (void)dwOptions, (void)lpSecurityAttributes;
    if (phkResult == nullptr)
        return ERROR_INVALID_PARAMETER;
    *phkResult = nullptr;
    if (lpSubKey == nullptr)
        return ERROR_INVALID_PARAMETER;
    OpenKey parent;
    std::vector<std::string> names;
    LONG error = ResolveSubKey(hKey, lpSubKey, parent, names);
    if (error != ERROR_SUCCESS)
        return error;

    OpenKey key = parent;
    key.access = zk::advapi32::NormaliseAccess(samDesired);
    error = parent.store->FindKey(parent.id, names, key.id);
    bool created = false;
    if (error == ERROR_FILE_NOT_FOUND) {
        // A key made right below the handle's key needs the handle's right to make subkeys;
        // deeper ones are judged by their own parents, which this registry always grants.
        zk::machine::KeyId first = 0;
        if (parent.store->FindKey(parent.id, {names.front()}, first) == ERROR_FILE_NOT_FOUND &&
            (IsHiveList(parent.id) || (parent.access & KEY_CREATE_SUB_KEY) == 0))
            return ERROR_ACCESS_DENIED;
        error = parent.store->CreateKey(parent.id, names, key.id, created);
    }
    if (error != ERROR_SUCCESS)
        return error;
    *phkResult = zk::advapi32::AddHandle(key);
    if (lpdwDisposition != nullptr)
        *lpdwDisposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
    return ERROR_SUCCESS;
}

LSTATUS WINAPI RegDeleteTreeA(HKEY hKey, LPCSTR lpSubKey) {
    OpenKey parent;
    std::vector<std::string> names;
    LONG error = ResolveSubKey(hKey, lpSubKey, parent, names);
    if (error != ERROR_SUCCESS)
        return error;
    if (lpSubKey == nullptr) {
        // Only the contents go; the key itself stays.
        const REGSAM needed = DELETE | KEY_ENUMERATE_SUB_KEYS | KEY_QUERY_VALUE;
        if ((parent.access & needed) != needed)
            return ERROR_ACCESS_DENIED;
        return parent.store->DeleteTree(parent.id, false);
    }
    zk::machine::KeyId target = 0;
    error = parent.store->FindKey(parent.id, names, target);
    if (error != ERROR_SUCCESS)
        return error;
    return parent.store->DeleteTree(target, true);
}

LSTATUS WINAPI RegCloseKey(HKEY hKey) {
    return zk::advapi32::RemoveHandle(hKey);
}

} // extern "C"
