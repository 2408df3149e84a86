// Concatenation into fixed buffers that fails instead of cutting, for paths and object names.
#pragma once

#include <cerrno>
#include <cstddef>

// Appends `source` to the NUL-terminated text in `destination`, a buffer of `capacity`
// characters. Returns 0, or ERANGE (leaving the text as it was) when the result and its NUL
// would not fit, or EINVAL for a missing argument.
template <typename Char> int AppendBounded(Char* destination, size_t capacity, const Char* source) {
    if (destination == nullptr || source == nullptr || capacity == 0) {
        return EINVAL;
    }
    size_t used = 0;
    while (used < capacity && destination[used] != 0) {
        ++used;
    }
    size_t added = 0;
    while (source[added] != 0) {
        ++added;
    }
    if (used == capacity || added >= capacity - used) {
        return ERANGE;
    }
    for (size_t i = 0; i <= added; ++i) {
        destination[used + i] = source[i];
    }
    return 0;
}
