#include "Common/CertLib/Log/ILogger.h"

void ILogger::AssertVA(const char*, const char*, uint32_t, const char*, va_list) {}

void ILogger::AssertA(const char* function, const char* file, uint32_t line, const char* format,
                      ...) {
    va_list args;
    va_start(args, format);
    AssertVA(function, file, line, format, args);
    va_end(args);
}

void ILogger::AssertW(const char* function, const char* file, uint32_t line, const wchar_t* format,
                      ...) {
    va_list args;
    va_start(args, format);
    AssertVW(function, file, line, format, args);
    va_end(args);
}
