// Named kernel objects.
#pragma once

#include <windef.h>
#include <minwinbase.h>

#ifdef __cplusplus
extern "C" {
#endif
HANDLE WINAPI CreateMutexW(LPSECURITY_ATTRIBUTES lpMutexAttributes, BOOL bInitialOwner,
                           LPCWSTR lpName);
#ifdef __cplusplus
}
#endif
