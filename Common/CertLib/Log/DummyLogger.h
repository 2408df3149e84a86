// The library logger in force until a host installs one: it discards everything without
// formatting anything.
#pragma once

#include "Common/CertLib/Log/ILogger.h"

class DummyLogger : public ILogger {
public:
    void LogW(int, const wchar_t*, ...) override {}
    void ErrorA(const char*, ...) override {}
    void ErrorW(const wchar_t*, ...) override {}
    void LogA(int, const char*, ...) override {}
    void WriteW(int, const wchar_t*, ...) override {}
    void ErrorVA(const char*, va_list) override {}
    void ErrorVW(const wchar_t*, va_list) override {}
    void LogVW(int, const wchar_t*, va_list) override {}
    void LogVA(int, const char*, va_list) override {}
    void AssertVA(const char*, const char*, uint32_t, const char*, va_list) override {}
    void AssertVW(const char*, const char*, uint32_t, const wchar_t*, va_list) override {}
    void SetCallbacks(LogSink, LevelFilter, ErrorSink) override {}
    // Enabled, so that a caller's check lets calls through to the methods that do nothing.
    bool IsEnabled() override { return true; }
    bool IsLevelEnabled(int) override { return false; }
    void SetSinkAndFilter(LogSink, LevelFilter) override {}
    // A callable sink that does nothing, never null.
    LogSink GetSink() override;
};

// The one shared DummyLogger, created on first use and destroyed at process exit.
DummyLogger* SharedDummyLogger();
