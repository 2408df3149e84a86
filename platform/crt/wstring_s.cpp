// Bounded wide string functions of the Microsoft C runtime.
#include <string.h>
#include <wchar.h>

#include "platform/crt/BoundedString.h"

extern "C" {

errno_t wcscpy_s(wchar_t* dest, size_t destSize, const wchar_t* src) {
    return zk::crt::Copy(dest, destSize, src);
}

errno_t wcscat_s(wchar_t* dest, size_t destSize, const wchar_t* src) {
    return zk::crt::Append(dest, destSize, src);
}

errno_t wcsncpy_s(wchar_t* dest, size_t destSize, const wchar_t* src, size_t count) {
    return zk::crt::CopyAtMost(dest, destSize, src, count, _TRUNCATE, STRUNCATE);
}

} // extern "C"
