#pragma once

#include <windef.h>

#ifdef __cplusplus
extern "C" {
#endif
void WINAPI OutputDebugStringA(LPCSTR lpOutputString);
#ifdef __cplusplus
}
#endif
