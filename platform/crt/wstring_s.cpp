// Bounded wide string functions of the Microsoft C runtime.
#include <wchar.h>

#include "platform/crt/BoundedString.h"

extern "C" {

errno_t wcscpy_s(wchar_t* dest, size_t destSize, const wchar_t* src) {
    return zk::crt::Copy(dest, destSize, src);
}

errno_t wcscat_s(wchar_t* dest, size_t destSize, const wchar_t* src) {
    return zk::crt::Append(dest, destSize, src);
}

} // extern "C"
