// The certificate library's logging interface. Library code reaches it through the process-wide
// DebugHelper; a host program may install its own logger there.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <functional>

// Receives a finished message and the level it was logged at; the level means nothing to the
// logger, it is handed on unchanged.
using LogSink = std::function<void(int level, const wchar_t* text)>;
// Decides whether messages of a level are delivered.
using LevelFilter = std::function<bool(int level)>;
// Receives error messages and assertion records, when set.
using ErrorSink = std::function<void(const wchar_t* text)>;

// Wide formats follow Microsoft's conventions on both builds: %hs and %S take narrow strings,
// %ls and %ws wide ones, %lu a 32-bit value.
class ILogger {
public:
    virtual ~ILogger() = default;

    virtual void LogW(int level, const wchar_t* format, ...) = 0;
    virtual void ErrorA(const char* format, ...) = 0;
    virtual void ErrorW(const wchar_t* format, ...) = 0;
    virtual void LogA(int level, const char* format, ...) = 0;
    virtual void WriteW(int level, const wchar_t* format, ...) = 0;
    virtual void ErrorVA(const char* format, va_list args) = 0;
    virtual void ErrorVW(const wchar_t* format, va_list args) = 0;
    virtual void LogVW(int level, const wchar_t* format, va_list args) = 0;
    virtual void LogVA(int level, const char* format, va_list args) = 0;
    virtual void AssertVA(const char* function, const char* file, uint32_t line, const char* format,
                          va_list args);
    virtual void AssertVW(const char* function, const char* file, uint32_t line,
                          const wchar_t* format, va_list args) = 0;
    virtual void AssertA(const char* function, const char* file, uint32_t line, const char* format,
                         ...);
    virtual void AssertW(const char* function, const char* file, uint32_t line,
                         const wchar_t* format, ...);
    virtual void SetCallbacks(LogSink sink, LevelFilter filter, ErrorSink errorSink) = 0;
    virtual bool IsEnabled() = 0;
    virtual bool IsLevelEnabled(int level) = 0;
    virtual void SetSinkAndFilter(LogSink sink, LevelFilter filter) = 0;
    virtual LogSink GetSink() = 0;
};
