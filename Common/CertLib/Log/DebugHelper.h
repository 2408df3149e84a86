// The library's door to its logger: one process-wide DebugHelper holds the logger in force (the
// shared DummyLogger until a host installs another) and the optional timing and counting hooks.
#pragma once

#include <cstdint>

#include "Common/CertLib/Log/ILogger.h"

// A part of the library that reports through a logger of its own choosing.
class ISubystemLogger {
public:
    ISubystemLogger();
    virtual ~ISubystemLogger() = default;

    // Null installs the shared DummyLogger.
    virtual void SetLogger(ILogger* logger);
    virtual ILogger* GetLogger();

protected:
    ILogger* m_pLogger;
};

// Hooks a host may set to time the library's work and count its failures; each is skipped while
// null, and this program sets none.
struct DebugHooks {
    uint64_t (*clock)() = nullptr;
    uint64_t (*ticksToMilliseconds)(uint64_t ticks) = nullptr;
    void (*recordDuration)(const char* metric, uint64_t milliseconds) = nullptr;
    void (*countFailure)(const char* metric) = nullptr;
};

// Each entry asks the logger in force whether it is enabled and only then hands its arguments on.
// Library code logs with LogW (its wide formats start with "%hs: " and the qualified function
// name) and reports failed expectations with AssertW (function, source module such as
// "CertLib/SignatureQuery", line, message).
class DebugHelper : public ISubystemLogger {
public:
    virtual void LogA(int level, const char* format, ...);
    virtual void LogW(int level, const wchar_t* format, ...);
    virtual void ErrorA(const char* format, ...);
    virtual void ErrorW(const wchar_t* format, ...);
    virtual void AssertA(const char* function, const char* file, uint32_t line, const char* format,
                         ...);
    virtual void AssertW(const char* function, const char* file, uint32_t line,
                         const wchar_t* format, ...);

    const DebugHooks& Hooks() const { return m_hooks; }
    void SetHooks(const DebugHooks& hooks) { m_hooks = hooks; }

private:
    DebugHooks m_hooks;
};

// The process-wide DebugHelper, constructed before main with the shared DummyLogger.
extern DebugHelper g_debugHelper;
