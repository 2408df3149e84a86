// The product queries of msi.dll, answered from the registrations Windows Installer keeps in the
// registry (platform/msi/ProductRegistry.h).
#include <windows.h>
#include <msi.h>

#include <cstring>
#include <optional>
#include <string>

#include "platform/msi/ProductRegistry.h"

namespace {

bool KeyExists(const std::string& path) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    RegCloseKey(key);
    return true;
}

} // namespace

extern "C" UINT WINAPI MsiEnumRelatedProductsA(LPCSTR lpUpgradeCode, DWORD dwReserved,
                                               DWORD iProductIndex, LPSTR lpProductBuf) {
    if (lpUpgradeCode == nullptr || lpProductBuf == nullptr || dwReserved != 0)
        return ERROR_INVALID_PARAMETER;
    std::optional<std::string> packedUpgrade = zk::msi::PackGuid(lpUpgradeCode);
    if (!packedUpgrade)
        return ERROR_INVALID_PARAMETER;

    HKEY key = nullptr;
    LSTATUS opened = RegOpenKeyExA(
        HKEY_LOCAL_MACHINE, zk::msi::UpgradeCodeKey(*packedUpgrade).c_str(), 0, KEY_READ, &key);
    if (opened == ERROR_FILE_NOT_FOUND)
        return ERROR_NO_MORE_ITEMS; // nothing was ever registered under this upgrade code
    if (opened != ERROR_SUCCESS)
        return opened == ERROR_NOT_ENOUGH_MEMORY ? ERROR_NOT_ENOUGH_MEMORY
                                                 : ERROR_BAD_CONFIGURATION;

    // Each value of the upgrade code's key is named by a packed product code.
    char name[64] = {};
    DWORD nameLength = sizeof(name);
    LSTATUS result =
        RegEnumValueA(key, iProductIndex, name, &nameLength, nullptr, nullptr, nullptr, nullptr);
    RegCloseKey(key);
    UINT answer = ERROR_SUCCESS;
    std::optional<std::string> productCode;
    if (result == ERROR_NO_MORE_ITEMS || result == ERROR_NOT_ENOUGH_MEMORY)
        answer = static_cast<UINT>(result);
    else if (result != ERROR_SUCCESS)
        answer = ERROR_BAD_CONFIGURATION; // ERROR_MORE_DATA: a name longer than any packed code
    else if (!(productCode = zk::msi::UnpackGuid(std::string(name, nameLength))))
        answer = ERROR_BAD_CONFIGURATION;
    else
        std::memcpy(lpProductBuf, productCode->c_str(), productCode->size() + 1);
    return answer;
}

extern "C" INSTALLSTATE WINAPI MsiQueryProductStateA(LPCSTR szProduct) {
    if (szProduct == nullptr)
        return INSTALLSTATE_INVALIDARG;
    std::optional<std::string> packed = zk::msi::PackGuid(szProduct);
    if (!packed)
        return INSTALLSTATE_INVALIDARG;
    if (KeyExists(zk::msi::InstallPropertiesKey(*packed)))
        return INSTALLSTATE_DEFAULT;
    if (KeyExists(zk::msi::ProductKey(*packed)))
        return INSTALLSTATE_ADVERTISED;
    return INSTALLSTATE_UNKNOWN;
}
