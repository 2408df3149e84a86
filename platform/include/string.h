// The C library's string.h plus the Microsoft C runtime's bounded string functions. They never
// call an invalid-parameter handler: they return the error code and, where the C runtime does,
// leave an empty string in the destination.
#include_next <string.h>

#ifndef ZK_PLATFORM_STRING_EXTRAS
#define ZK_PLATFORM_STRING_EXTRAS

#include <stddef.h>

#ifndef ZK_ERRNO_T_DEFINED
#define ZK_ERRNO_T_DEFINED
typedef int errno_t;
#endif

#ifndef _TRUNCATE
#define _TRUNCATE ((size_t)-1)
#endif
#ifndef STRUNCATE
#define STRUNCATE 80
#endif
#ifndef _NLSCMPERROR
#define _NLSCMPERROR 2147483647
#endif

#ifdef __cplusplus
extern "C" {
#endif
errno_t strcpy_s(char* dest, size_t destSize, const char* src);
errno_t strcat_s(char* dest, size_t destSize, const char* src);
errno_t strncpy_s(char* dest, size_t destSize, const char* src, size_t count);
int _stricmp(const char* a, const char* b);
int _strnicmp(const char* a, const char* b, size_t count);
#ifdef __cplusplus
}
#endif

#endif
