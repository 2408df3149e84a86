// The C library's wchar.h plus the Microsoft C runtime's bounded wide string functions, with the
// rules of their narrow forms in string.h.
#include_next <wchar.h>

#ifndef ZK_PLATFORM_WCHAR_EXTRAS
#define ZK_PLATFORM_WCHAR_EXTRAS

#include <stddef.h>

#ifndef ZK_ERRNO_T_DEFINED
#define ZK_ERRNO_T_DEFINED
typedef int errno_t;
#endif

#ifdef __cplusplus
extern "C" {
#endif
errno_t wcscpy_s(wchar_t* dest, size_t destSize, const wchar_t* src);
errno_t wcscat_s(wchar_t* dest, size_t destSize, const wchar_t* src);
// count may be _TRUNCATE (string.h): copy what fits and return STRUNCATE.
errno_t wcsncpy_s(wchar_t* dest, size_t destSize, const wchar_t* src, size_t count);
#ifdef __cplusplus
}
#endif

#endif
