// Asks Windows Installer whether a product of the sensor's family is installed.
#include <windows.h>
#include <msi.h>

#include "launcher/TaskSteps.h"
#include "launcher/log/LauncherLog.h"

bool IsProductInstalled(const char* upgradeCode) {
    // A GUID in braces (38 characters) and its NUL, as the enumeration requires.
    char productCode[39] = {};
    bool found = false;
    if (MsiEnumRelatedProductsA(upgradeCode, 0, 0, productCode) != ERROR_SUCCESS)
        return false;
    for (DWORD index = 1;; ++index) {
        if (MsiQueryProductStateA(productCode) == INSTALLSTATE_DEFAULT) {
            LogWrite(GetLauncherLog(), AUDIT, "AUDIT: IsProductInstalled : Product is installed\n");
            found = true;
        }
        if (MsiEnumRelatedProductsA(upgradeCode, 0, index, productCode) != ERROR_SUCCESS)
            break;
    }
    return found;
}
