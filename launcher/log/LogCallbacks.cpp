#include "launcher/log/LogCallbacks.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <windows.h>

#include "Common/Format/ZkFormat.h"

namespace {

// Room of the debugger buffer: a message reaches the debugger cut to 259 characters.
constexpr size_t kDebugTextSize = 260;

void* Allocate(size_t size) {
    return std::malloc(size);
}

void Release(void* pointer) {
    std::free(pointer);
}

void DebugPrintV(const char* format, va_list arguments) {
    char text[kDebugTextSize];
    std::memset(text, 0, sizeof text);
    ZkFormatV(text, sizeof text, format, arguments);
    OutputDebugStringA(text);
}

void DebugPrint(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    DebugPrintV(format, arguments);
    va_end(arguments);
}

// The operator's tools show the launcher's lines on standard error with --verbose, cut as the
// debugger cuts them.
void StandardErrorPrintV(const char* format, va_list arguments) {
    char text[kDebugTextSize];
    std::memset(text, 0, sizeof text);
    ZkFormatV(text, sizeof text, format, arguments);
    std::fputs(text, stderr);
}

void StandardErrorPrint(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    StandardErrorPrintV(format, arguments);
    va_end(arguments);
}

int32_t FormatTextV(char* buffer, size_t size, const char* format, va_list arguments) {
    return ZkFormatV(buffer, size, format, arguments);
}

int32_t FormatText(char* buffer, size_t size, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    const int32_t length = ZkFormatV(buffer, size, format, arguments);
    va_end(arguments);
    return length;
}

} // namespace

PlatformCallbacks MakeLogCallbacks() {
    PlatformCallbacks callbacks = {};
    callbacks.allocate = Allocate;
    callbacks.release = Release;
    callbacks.debugPrint = DebugPrint;
    callbacks.debugPrintV = DebugPrintV;
    callbacks.formatTextV = FormatTextV;
    callbacks.formatText = FormatText;
    return callbacks;
}

PlatformCallbacks MakeStandardErrorLogCallbacks() {
    PlatformCallbacks callbacks = MakeLogCallbacks();
    callbacks.debugPrint = StandardErrorPrint;
    callbacks.debugPrintV = StandardErrorPrintV;
    return callbacks;
}
