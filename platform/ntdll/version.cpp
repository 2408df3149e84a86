// The Windows version of the machine, as its registry states it.
#include <windows.h>
#include <winternl.h>

#include "platform/machine/MachineInfo.h"
#include "platform/machine/Text.h"

extern "C" NTSTATUS WINAPI RtlGetVersion(PRTL_OSVERSIONINFOW lpVersionInformation) {
    if (lpVersionInformation == nullptr)
        return STATUS_INVALID_PARAMETER;
    DWORD size = lpVersionInformation->dwOSVersionInfoSize;
    bool extended = size == sizeof(OSVERSIONINFOEXW);
    if (!extended && size != sizeof(OSVERSIONINFOW))
        return STATUS_INVALID_PARAMETER;
    zk::machine::MachineVersion version;
    if (zk::machine::ReadVersion(version) != ERROR_SUCCESS)
        return STATUS_UNSUCCESSFUL;

    lpVersionInformation->dwMajorVersion = version.major;
    lpVersionInformation->dwMinorVersion = version.minor;
    lpVersionInformation->dwBuildNumber = version.build;
    lpVersionInformation->dwPlatformId = version.platformId;
    std::u32string servicePack;
    zk::machine::DecodeUtf8(version.servicePack, servicePack, false);
    size_t n = 0;
    for (; n < servicePack.size() && n + 1 < 128; ++n)
        lpVersionInformation->szCSDVersion[n] = static_cast<WCHAR>(servicePack[n]);
    for (; n < 128; ++n)
        lpVersionInformation->szCSDVersion[n] = 0;
    if (extended) {
        auto* ex = reinterpret_cast<PRTL_OSVERSIONINFOEXW>(lpVersionInformation);
        ex->wServicePackMajor = version.servicePackMajor;
        ex->wServicePackMinor = version.servicePackMinor;
        ex->wSuiteMask = version.suiteMask;
        ex->wProductType = version.productType;
        ex->wReserved = 0;
    }
    return STATUS_SUCCESS;
}
