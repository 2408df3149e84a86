// Case-insensitive comparison of the Microsoft C runtime: ASCII letters compared in lower case,
// as in the "C" locale.
#include <cerrno>
#include <string.h>

namespace {
int Lower(unsigned char c) {
    return c >= 'A' && c <= 'Z' ? c + 32 : c;
}
} // namespace

extern "C" {

int _strnicmp(const char* a, const char* b, size_t count) {
    if (count == 0)
        return 0;
    if (a == nullptr || b == nullptr) {
        errno = EINVAL;
        return _NLSCMPERROR;
    }
    for (size_t i = 0; i < count; ++i) {
        int difference =
            Lower(static_cast<unsigned char>(a[i])) - Lower(static_cast<unsigned char>(b[i]));
        if (difference != 0 || a[i] == '\0')
            return difference;
    }
    return 0;
}

int _stricmp(const char* a, const char* b) {
    if (a == nullptr || b == nullptr) {
        errno = EINVAL;
        return _NLSCMPERROR;
    }
    return _strnicmp(a, b, static_cast<size_t>(-1));
}

} // extern "C"
