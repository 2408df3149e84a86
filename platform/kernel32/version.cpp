// Version queries answered from the machine's version. The product carries a Windows 10
// compatibility manifest, so GetVersionExW reports the real version, not Windows 8's 6.2.
#include <windows.h>
#include <winternl.h>

#include "platform/machine/MachineInfo.h"

namespace {
// The three condition bits of each type bit, from the lowest type bit up.
int ConditionShift(DWORD typeBit) {
    int shift = 0;
    for (DWORD bit = VER_MINORVERSION; bit != typeBit; bit <<= 1)
        shift += 3;
    return shift;
}

BYTE ConditionOf(DWORDLONG conditionMask, DWORD typeBit) {
    return static_cast<BYTE>((conditionMask >> ConditionShift(typeBit)) & 7);
}

bool Compare(DWORD actual, DWORD wanted, BYTE condition) {
    switch (condition) {
    case VER_EQUAL:
        return actual == wanted;
    case VER_GREATER:
        return actual > wanted;
    case VER_GREATER_EQUAL:
        return actual >= wanted;
    case VER_LESS:
        return actual < wanted;
    case VER_LESS_EQUAL:
        return actual <= wanted;
    default:
        return false;
    }
}

// Major, minor and service pack form one version: compared in that order, going on only while
// they are equal, under the condition of the first one tested.
bool CompareVersionGroup(const zk::machine::MachineVersion& system, const OSVERSIONINFOEXW& wanted,
                         DWORD typeMask, DWORDLONG conditionMask) {
    const struct {
        DWORD bit;
        DWORD actual;
        DWORD wanted;
    } parts[] = {
        {VER_MAJORVERSION, system.major, wanted.dwMajorVersion},
        {VER_MINORVERSION, system.minor, wanted.dwMinorVersion},
        {VER_SERVICEPACKMAJOR, system.servicePackMajor, wanted.wServicePackMajor},
        {VER_SERVICEPACKMINOR, system.servicePackMinor, wanted.wServicePackMinor},
    };
    BYTE condition = 0;
    for (const auto& part : parts) {
        if ((typeMask & part.bit) == 0)
            continue;
        if (condition == 0)
            condition = ConditionOf(conditionMask, part.bit);
        if (part.actual != part.wanted)
            return Compare(part.actual, part.wanted, condition);
    }
    return condition == 0 || Compare(0, 0, condition);
}
} // namespace

extern "C" {

BOOL WINAPI GetVersionExW(LPOSVERSIONINFOW lpVersionInformation) {
    if (lpVersionInformation == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    DWORD size = lpVersionInformation->dwOSVersionInfoSize;
    if (size != sizeof(OSVERSIONINFOW) && size != sizeof(OSVERSIONINFOEXW)) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    NTSTATUS status = RtlGetVersion(lpVersionInformation);
    if (status != STATUS_SUCCESS) {
        SetLastError(ERROR_GEN_FAILURE);
        return FALSE;
    }
    return TRUE;
}

ULONGLONG WINAPI VerSetConditionMask(ULONGLONG ConditionMask, DWORD TypeMask, BYTE Condition) {
    if (TypeMask == 0 || Condition == 0)
        return ConditionMask;
    Condition &= 7;
    // Only the highest type bit given is set, as Windows does.
    for (DWORD bit = VER_PRODUCT_TYPE; bit != 0; bit >>= 1)
        if (TypeMask & bit)
            return ConditionMask | (static_cast<ULONGLONG>(Condition) << ConditionShift(bit));
    return ConditionMask;
}

BOOL WINAPI VerifyVersionInfoW(LPOSVERSIONINFOEXW lpVersionInformation, DWORD dwTypeMask,
                               DWORDLONG dwlConditionMask) {
    if (lpVersionInformation == nullptr || dwTypeMask == 0 || dwlConditionMask == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    zk::machine::MachineVersion system;
    LONG error = zk::machine::ReadVersion(system);
    if (error != ERROR_SUCCESS) {
        SetLastError(static_cast<DWORD>(error));
        return FALSE;
    }
    const OSVERSIONINFOEXW& wanted = *lpVersionInformation;
    bool ok = CompareVersionGroup(system, wanted, dwTypeMask, dwlConditionMask);
    if (ok && (dwTypeMask & VER_BUILDNUMBER))
        ok = Compare(system.build, wanted.dwBuildNumber,
                     ConditionOf(dwlConditionMask, VER_BUILDNUMBER));
    if (ok && (dwTypeMask & VER_PLATFORMID))
        ok = Compare(system.platformId, wanted.dwPlatformId,
                     ConditionOf(dwlConditionMask, VER_PLATFORMID));
    if (ok && (dwTypeMask & VER_PRODUCT_TYPE))
        ok = Compare(system.productType, wanted.wProductType,
                     ConditionOf(dwlConditionMask, VER_PRODUCT_TYPE));
    if (ok && (dwTypeMask & VER_SUITENAME)) {
        BYTE condition = ConditionOf(dwlConditionMask, VER_SUITENAME);
        WORD present = system.suiteMask & wanted.wSuiteMask;
        if (condition == VER_AND)
            ok = present == wanted.wSuiteMask;
        else if (condition == VER_OR)
            ok = present != 0 || wanted.wSuiteMask == 0;
        else
            ok = false;
    }
    if (!ok) {
        SetLastError(ERROR_OLD_WIN_VERSION);
        return FALSE;
    }
    return TRUE;
}

} // extern "C"
