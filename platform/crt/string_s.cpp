// Bounded narrow string functions of the Microsoft C runtime.
#include <string.h>

#include "platform/crt/BoundedString.h"

extern "C" {

errno_t strcpy_s(char* dest, size_t destSize, const char* src) {
    return zk::crt::Copy(dest, destSize, src);
}

errno_t strcat_s(char* dest, size_t destSize, const char* src) {
    return zk::crt::Append(dest, destSize, src);
}

errno_t strncpy_s(char* dest, size_t destSize, const char* src, size_t count) {
    return zk::crt::CopyAtMost(dest, destSize, src, count, _TRUNCATE, STRUNCATE);
}

} // extern "C"
