// Path helpers of the light-weight shell library.
#pragma once

#include <windef.h>

#ifdef __cplusplus
extern "C" {
#endif
BOOL WINAPI PathFileExistsA(LPCSTR pszPath);
#ifdef __cplusplus
}
#endif
