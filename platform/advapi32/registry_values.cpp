// Writing and reading registry values. Strings are kept in UTF-16, as Windows keeps them; the
// ANSI calls convert on the way in and out, so their sizes are those of the ANSI text.
#include <cstring>

#include <windows.h>

#include "platform/advapi32/registry_handles.h"
#include "platform/machine/Text.h"

using zk::advapi32::OpenKey;

namespace {
bool IsStringType(DWORD type) {
    return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ;
}
} // namespace

extern "C" {

LSTATUS WINAPI RegSetValueExA(HKEY hKey, LPCSTR lpValueName, DWORD Reserved, DWORD dwType,
                              const BYTE* lpData, DWORD cbData) {
    (void)Reserved;
    OpenKey key;
    LONG error = zk::advapi32::ResolveKey(hKey, key);
    if (error != ERROR_SUCCESS)
        return error;
    if ((key.access & KEY_SET_VALUE) == 0)
        return ERROR_ACCESS_DENIED;
    if (lpData == nullptr && cbData != 0)
        return ERROR_NOACCESS;
    std::vector<uint8_t> data;
    if (IsStringType(dwType))
        data = zk::machine::Utf8ToUtf16Bytes(
            std::string_view(reinterpret_cast<const char*>(lpData), lpData ? cbData : 0));
    else if (lpData != nullptr)
        data.assign(lpData, lpData + cbData);
    return key.store->SetValue(key.id, lpValueName ? lpValueName : "", dwType, data);
}

LSTATUS WINAPI RegQueryValueExA(HKEY hKey, LPCSTR lpValueName, LPDWORD lpReserved, LPDWORD lpType,
                                LPBYTE lpData, LPDWORD lpcbData) {
    if (lpReserved != nullptr || (lpData != nullptr && lpcbData == nullptr))
        return ERROR_INVALID_PARAMETER;
    OpenKey key;
    LONG error = zk::advapi32::ResolveKey(hKey, key);
    if (error != ERROR_SUCCESS)
        return error;
    if ((key.access & KEY_QUERY_VALUE) == 0)
        return ERROR_ACCESS_DENIED;
    zk::machine::RegValue value;
    error = key.store->GetValue(key.id, lpValueName ? lpValueName : "", value);
    if (error != ERROR_SUCCESS)
        return error;

    std::string text;
    const uint8_t* bytes = value.data.data();
    size_t size = value.data.size();
    if (IsStringType(value.type)) {
        text = zk::machine::Utf16BytesToUtf8(value.data.data(), value.data.size());
        bytes = reinterpret_cast<const uint8_t*>(text.data());
        size = text.size();
    }
    if (lpType != nullptr)
        *lpType = value.type;
    if (lpcbData == nullptr)
        return ERROR_SUCCESS;
    if (lpData != nullptr) {
        if (*lpcbData < size)
            error = ERROR_MORE_DATA;
        else if (size > 0)
            std::memcpy(lpData, bytes, size);
    }
    *lpcbData = static_cast<DWORD>(size);
    return error;
}

} // extern "C"
