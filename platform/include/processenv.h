#pragma once

#include <windef.h>

#ifdef __cplusplus
extern "C" {
#endif
DWORD WINAPI ExpandEnvironmentStringsA(LPCSTR lpSrc, LPSTR lpDst, DWORD nSize);
#ifdef __cplusplus
}
#endif
