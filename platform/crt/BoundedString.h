// The bounded copy and append of the Microsoft C runtime, for narrow and wide characters alike.
#pragma once

#include <cerrno>
#include <cstddef>

namespace zk::crt {

template <typename Char> size_t Length(const Char* text, size_t limit) {
    size_t n = 0;
    while (n < limit && text[n] != 0)
        ++n;
    return n;
}

template <typename Char> int Copy(Char* dest, size_t destSize, const Char* src) {
    if (dest == nullptr || destSize == 0)
        return EINVAL;
    if (src == nullptr) {
        dest[0] = 0;
        return EINVAL;
    }
    size_t length = Length(src, destSize);
    if (length == destSize) { // no room left for the terminator
        dest[0] = 0;
        return ERANGE;
    }
    for (size_t i = 0; i <= length; ++i)
        dest[i] = src[i];
    return 0;
}

template <typename Char> int Append(Char* dest, size_t destSize, const Char* src) {
    if (dest == nullptr || destSize == 0)
        return EINVAL;
    if (src == nullptr) {
        dest[0] = 0;
        return EINVAL;
    }
    size_t used = Length(dest, destSize);
    if (used == destSize) { // the destination is not a string within its size
        dest[0] = 0;
        return EINVAL;
    }
    size_t room = destSize - used;
    size_t length = Length(src, room);
    if (length == room) {
        dest[0] = 0;
        return ERANGE;
    }
    for (size_t i = 0; i <= length; ++i)
        dest[used + i] = src[i];
    return 0;
}

// strncpy_s and wcsncpy_s: at most `count` characters of src and a terminator; `truncate` (the
// runtime's _TRUNCATE) copies what fits and reports the cut.
template <typename Char>
int CopyAtMost(Char* dest, size_t destSize, const Char* src, size_t count, size_t truncate,
               int truncated) {
    if (count == 0 && dest == nullptr && destSize == 0)
        return 0; // nothing asked, nothing given
    if (dest == nullptr || destSize == 0)
        return EINVAL;
    if (count == 0) {
        dest[0] = 0;
        return 0;
    }
    if (src == nullptr) {
        dest[0] = 0;
        return EINVAL;
    }
    size_t length = Length(src, count == truncate ? destSize : count);
    if (count == truncate && length == destSize) {
        for (size_t i = 0; i + 1 < destSize; ++i)
            dest[i] = src[i];
        dest[destSize - 1] = 0;
        return truncated;
    }
    if (length >= destSize) {
        dest[0] = 0;
        return ERANGE;
    }
    for (size_t i = 0; i < length; ++i)
        dest[i] = src[i];
    dest[length] = 0;
    return 0;
}

} // namespace zk::crt
