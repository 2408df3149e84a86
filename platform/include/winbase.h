// Local and global memory, version verification and symbolic links of winbase.h.
#pragma once

#include <windef.h>
#include <winnt.h>

#define LMEM_FIXED 0x0000
#define LMEM_ZEROINIT 0x0040
#define LPTR (LMEM_FIXED | LMEM_ZEROINIT)

#ifdef __cplusplus
extern "C" {
#endif
BOOL WINAPI GetVersionExW(LPOSVERSIONINFOW lpVersionInformation);
BOOL WINAPI VerifyVersionInfoW(LPOSVERSIONINFOEXW lpVersionInformation, DWORD dwTypeMask,
                               DWORDLONG dwlConditionMask);
#ifdef __cplusplus
}
#endif

// Local memory: what security functions hand out, released with LocalFree.
#ifdef __cplusplus
extern "C" {
#endif
HLOCAL WINAPI LocalAlloc(UINT uFlags, SIZE_T uBytes);
HLOCAL WINAPI LocalFree(HLOCAL hMem);
// Global memory: what WinHttpGetIEProxyConfigForCurrentUser hands out.
HGLOBAL WINAPI GlobalFree(HGLOBAL hMem);
#ifdef __cplusplus
}
#endif

// Symbolic links (test setup).
#define SYMBOLIC_LINK_FLAG_DIRECTORY 0x1
#define SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE 0x2
#ifdef __cplusplus
extern "C" {
#endif
BOOLEAN WINAPI CreateSymbolicLinkA(LPCSTR lpSymlinkFileName, LPCSTR lpTargetFileName,
                                   DWORD dwFlags);
#ifdef __cplusplus
}
#endif
