// The names of the Windows result codes that zkcheck's commands can report.
#include <cstdio>

#include "tools/zkcheck/Command.h"

namespace zkcheck {

namespace {
struct ResultName {
    DWORD code;
    const char* name;
};

// Sorted by code; later stages add theirs.
constexpr ResultName kResultNames[] = {
    {0, "ERROR_SUCCESS"},
    {2, "ERROR_FILE_NOT_FOUND"},
    {3, "ERROR_PATH_NOT_FOUND"},
    {5, "ERROR_ACCESS_DENIED"},
    {6, "ERROR_INVALID_HANDLE"},
    {8, "ERROR_NOT_ENOUGH_MEMORY"},
    {13, "ERROR_INVALID_DATA"},
    {21, "ERROR_NOT_READY"},
    {31, "ERROR_GEN_FAILURE"},
    {32, "ERROR_SHARING_VIOLATION"},
    {80, "ERROR_FILE_EXISTS"},
    {87, "ERROR_INVALID_PARAMETER"},
    {110, "ERROR_OPEN_FAILED"},
    {111, "ERROR_BUFFER_OVERFLOW"},
    {122, "ERROR_INSUFFICIENT_BUFFER"},
    {123, "ERROR_INVALID_NAME"},
    {145, "ERROR_DIR_NOT_EMPTY"},
    {161, "ERROR_BAD_PATHNAME"},
    {183, "ERROR_ALREADY_EXISTS"},
    {234, "ERROR_MORE_DATA"},
    {259, "ERROR_NO_MORE_ITEMS"},
    {266, "ERROR_CANNOT_COPY"},
    {487, "ERROR_INVALID_ADDRESS"},
    {1603, "ERROR_INSTALL_FAILURE"},
    {1605, "ERROR_UNKNOWN_PRODUCT"},
    {1618, "ERROR_INSTALL_ALREADY_RUNNING"},
    {1619, "ERROR_INSTALL_PACKAGE_OPEN_FAILED"},
    {1620, "ERROR_INSTALL_PACKAGE_INVALID"},
    {1622, "ERROR_INSTALL_LOG_FAILURE"},
    {1627, "ERROR_FUNCTION_FAILED"},
    {1630, "ERROR_UNSUPPORTED_TYPE"},
    {1633, "ERROR_INSTALL_PLATFORM_UNSUPPORTED"},
    {1638, "ERROR_PRODUCT_VERSION"},
    {1639, "ERROR_INVALID_COMMAND_LINE"},
    {1641, "ERROR_SUCCESS_REBOOT_INITIATED"},
    {3010, "ERROR_SUCCESS_REBOOT_REQUIRED"},
    {12002, "ERROR_WINHTTP_TIMEOUT"},
    {12005, "ERROR_WINHTTP_INVALID_URL"},
    {12006, "ERROR_WINHTTP_UNRECOGNIZED_SCHEME"},
    {12007, "ERROR_WINHTTP_NAME_NOT_RESOLVED"},
    {12029, "ERROR_WINHTTP_CANNOT_CONNECT"},
    {12030, "ERROR_WINHTTP_CONNECTION_ERROR"},
    {12152, "ERROR_WINHTTP_INVALID_SERVER_RESPONSE"},
    {12175, "ERROR_WINHTTP_SECURE_FAILURE"},
    {0x80090001, "NTE_BAD_UID"},
    {0x80090002, "NTE_BAD_HASH"},
    {0x80090008, "NTE_BAD_ALGID"},
    {0x80090009, "NTE_BAD_FLAGS"},
    {0x8009000C, "NTE_BAD_HASH_STATE"},
    {0x8009000F, "NTE_EXISTS"},
    {0x80096010, "TRUST_E_BAD_DIGEST"},
    {0x800B0100, "TRUST_E_NOSIGNATURE"},
    {0x800B0101, "CERT_E_EXPIRED"},
    {0x800B0109, "CERT_E_UNTRUSTEDROOT"},
    {0x800B010A, "CERT_E_CHAINING"},
    {0x800B010B, "TRUST_E_FAIL"},
    {0x800B010C, "CERT_E_REVOKED"},
    {0x800B0111, "TRUST_E_EXPLICIT_DISTRUST"},
};
} // namespace

const char* WindowsResultName(DWORD code) {
    for (const ResultName& entry : kResultNames) {
        if (entry.code == code)
            return entry.name;
    }
    return nullptr;
}

int ReportResult(DWORD code) {
    if (const char* name = WindowsResultName(code))
        std::printf("result: 0x%08lx %s\n", static_cast<unsigned long>(code), name);
    else
        std::printf("result: 0x%08lx\n", static_cast<unsigned long>(code));
    return code == 0 ? 0 : 1;
}

} // namespace zkcheck
