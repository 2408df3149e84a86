#include "launcher/InstallParams.h"

#include <windows.h>

#include "launcher/LaunchOptions.h"
#include "launcher/SecretMask.h"
#include "launcher/guest/GuestInfo.h"
#include "launcher/log/LauncherLog.h"

const char* InstallParamVariable(InstallParam param) {
    switch (param) {
    case PARAM_CONFIG_URL:
        return "Zk/.ConfigUrl";
    case PARAM_COMPANY_CODE:
        return kCompanyCodeVariable;
    case PARAM_SENSOR_URL:
        return "Zk/.SensorUrl";
    case PARAM_PROXY_SERVER:
        return "Zk/.ProxyServer";
    case PARAM_THUMBPRINT:
        return "Zk/.Thumbprint";
    }
    return nullptr;
}

DWORD GetInstallParam(InstallParam param, char** value) {
    if (g_launchOptions.installType != GUESTKIT) {
        LogWrite(GetLauncherLog(), DEBUG, "DEBUG: GetInstallParam : Invalid installtype is set\n");
        return ERROR_UNSUPPORTED_TYPE;
    }
    const char* name = InstallParamVariable(param);
    if (name == nullptr)
        return ERROR_INVALID_PARAMETER;

    char* read = nullptr;
    uint64_t length = 0;
    GuestInfoStatus status = GuestInfoGetValue(name, &read, &length);
    if (status != GI_OK) {
        DWORD code = GuestInfoStatusToWin32(status);
        LogWrite(GetLauncherLog(), ERROR,
                 "ERROR: GetInstallParam : Failed to get Sensor %s from guestinfo %u\n", name,
                 code);
        return code;
    }

    if (read == nullptr)
        LogWrite(GetLauncherLog(), DEBUG,
                 "DEBUG: GetInstallParam : Got GuestInfo key %s value NULL\n", name);
    else
        LogWrite(GetLauncherLog(), DEBUG,
                 "DEBUG: GetInstallParam : Got GuestInfo key %s value %s\n", name,
                 param == PARAM_COMPANY_CODE ? kSecretMask : read);
    *value = read;
    return ERROR_SUCCESS;
}
