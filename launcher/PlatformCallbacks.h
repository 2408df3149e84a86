// The service table handed to the log, to every message channel and to the guest-info module.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

struct PlatformCallbacks {
    void* (*allocate)(size_t size);                                       // 0
    void (*release)(void* pointer);                                       // 1
    void* reserved2;                                                      // 2
    void (*debugPrint)(const char* format, ...);                          // 3
    void (*debugPrintV)(const char* format, va_list arguments);           // 4
    int32_t (*formatTextV)(char* buffer, size_t size, const char* format, // 5
                           va_list arguments);
    int32_t (*formatText)(char* buffer, size_t size, const char* format, ...); // 6
    size_t (*stringLength)(const char* string);                                // 7
    void* (*copyBytes)(void* destination, const void* source, size_t count);   // 8
    int (*compareBytes)(const void* a, const void* b, size_t count);           // 9
    void* reserved10;                                                          // 10
    void* reserved11;                                                          // 11
};

static_assert(sizeof(PlatformCallbacks) == 12 * sizeof(void*), "twelve slots");
