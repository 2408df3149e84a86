#pragma once

#include <windef.h>

#define MAX_COMPUTERNAME_LENGTH 15

#ifdef __cplusplus
extern "C" {
#endif
BOOL WINAPI GetComputerNameW(LPWSTR lpBuffer, LPDWORD nSize);
#ifdef __cplusplus
}
#endif
