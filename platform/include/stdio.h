// The C library's stdio.h plus the Microsoft C runtime's bounded open.
#include_next <stdio.h>

#ifndef ZK_PLATFORM_STDIO_EXTRAS
#define ZK_PLATFORM_STDIO_EXTRAS

#ifndef ZK_ERRNO_T_DEFINED
#define ZK_ERRNO_T_DEFINED
typedef int errno_t;
#endif

#ifdef __cplusplus
extern "C" {
#endif
// Opens a Windows path of the machine (drive Z: only for reading). Returns 0, or an errno code
// with *pFile set to NULL; EINVAL without touching *pFile when an argument is NULL.
errno_t fopen_s(FILE** pFile, const char* filename, const char* mode);
#ifdef __cplusplus
}
#endif

#endif
