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
    if (count == 0 && dest == nullptr && destSize == 0)
        return 0; // nothing asked, nothing given
    if (dest == nullptr || destSize == 0)
        return EINVAL;
    if (count == 0) {
        dest[0] = '\0';
        return 0;
    }
    if (src == nullptr) {
        dest[0] = '\0';
        return EINVAL;
    }
    // At most `count` characters of src, and the terminator after them.
    size_t length = zk::crt::Length(src, count == _TRUNCATE ? destSize : count);
    if (count == _TRUNCATE && length == destSize) {
        memcpy(dest, src, destSize - 1);
        dest[destSize - 1] = '\0';
        return STRUNCATE;
    }
    if (length >= destSize) {
        dest[0] = '\0';
        return ERANGE;
    }
    memcpy(dest, src, length);
    dest[length] = '\0';
    return 0;
}

} // extern "C"
