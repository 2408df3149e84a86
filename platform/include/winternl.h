// ntdll's version query.
#pragma once

#include <windef.h>
#include <winnt.h>

#define STATUS_SUCCESS ((NTSTATUS)0x00000000L)
#define STATUS_UNSUCCESSFUL ((NTSTATUS)0xC0000001L)
#define STATUS_INVALID_PARAMETER ((NTSTATUS)0xC000000DL)

#ifdef __cplusplus
extern "C" {
#endif
NTSTATUS WINAPI RtlGetVersion(PRTL_OSVERSIONINFOW lpVersionInformation);
#ifdef __cplusplus
}
#endif
