#include "Common/CertLib/Log/DebugHelper.h"

#include "Common/CertLib/Log/DummyLogger.h"

ISubystemLogger::ISubystemLogger() : m_pLogger(SharedDummyLogger()) {}

void ISubystemLogger::SetLogger(ILogger* logger) {
    m_pLogger = logger != nullptr ? logger : SharedDummyLogger();
}

ILogger* ISubystemLogger::GetLogger() {
    return m_pLogger;
}

void DebugHelper::LogA(int level, const char* format, ...) {
    ILogger* logger = GetLogger();
    if (!logger->IsEnabled())
        return;
    va_list args;
    va_start(args, format);
    logger->LogVA(level, format, args);
    va_end(args);
}

void DebugHelper::LogW(int level, const wchar_t* format, ...) {
    ILogger* logger = GetLogger();
    if (!logger->IsEnabled())
        return;
    va_list args;
    va_start(args, format);
    logger->LogVW(level, format, args);
    va_end(args);
}

void DebugHelper::ErrorA(const char* format, ...) {
    ILogger* logger = GetLogger();
    if (!logger->IsEnabled())
        return;
    va_list args;
    va_start(args, format);
    logger->ErrorVA(format, args);
    va_end(args);
}

void DebugHelper::ErrorW(const wchar_t* format, ...) {
    ILogger* logger = GetLogger();
    if (!logger->IsEnabled())
        return;
    va_list args;
    va_start(args, format);
    logger->ErrorVW(format, args);
    va_end(args);
}

void DebugHelper::AssertA(const char* function, const char* file, uint32_t line, const char* format,
                          ...) {
    ILogger* logger = GetLogger();
    if (!logger->IsEnabled())
        return;
    va_list args;
    va_start(args, format);
    logger->AssertVA(function, file, line, format, args);
    va_end(args);
}

void DebugHelper::AssertW(const char* function, const char* file, uint32_t line,
                          const wchar_t* format, ...) {
    ILogger* logger = GetLogger();
    if (!logger->IsEnabled())
        return;
    va_list args;
    va_start(args, format);
    logger->AssertVW(function, file, line, format, args);
    va_end(args);
}

DebugHelper g_debugHelper;
