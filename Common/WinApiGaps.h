// Declarations the product needs that mingw-w64's Windows headers lack. On the Linux build our own
// headers declare them in their proper places, so this header adds nothing there.
#pragma once

#include <windows.h>

#if defined(_WIN32) && defined(__MINGW32__)

// ntdll's version query, reached through GetProcAddress (it has no import-library declaration in
// the user-mode headers).
typedef LONG(WINAPI* RtlGetVersionFunction)(PRTL_OSVERSIONINFOW versionInformation);

#else

#include <winternl.h>
typedef NTSTATUS(WINAPI* RtlGetVersionFunction)(PRTL_OSVERSIONINFOW versionInformation);

#endif
