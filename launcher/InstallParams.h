// The install parameters of a GUESTKIT run: guest-info variables set by the management side.
#pragma once

#include <cstdint>
#include <windows.h>

enum InstallParam : int32_t {
    PARAM_CONFIG_URL = 1,
    PARAM_COMPANY_CODE = 2,
    PARAM_SENSOR_URL = 3,
    PARAM_PROXY_SERVER = 4,
    PARAM_THUMBPRINT = 5,
};

// The guest-info variable of a parameter, or null for a number outside the table.
const char* InstallParamVariable(InstallParam param);

// On 0, *value is the caller's copy of the variable, given back with GuestInfoFreeValue; on any
// other result *value is left alone. 1630 unless the install type is GUESTKIT, 87 for an unknown
// parameter, 259 for an absent or empty variable.
DWORD GetInstallParam(InstallParam param, char** value);
