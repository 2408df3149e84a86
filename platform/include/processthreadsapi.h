#pragma once

#include <windef.h>

#ifdef __cplusplus
extern "C" {
#endif
DWORD WINAPI GetCurrentProcessId(void);
#ifdef __cplusplus
}
#endif
