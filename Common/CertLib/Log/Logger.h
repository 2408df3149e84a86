// The library logger that delivers: messages go to a sink (after an optional level filter), and
// error messages and assertion records to an error sink when there is one, else to the sink at
// level 1.
#pragma once

#include "Common/CertLib/Log/ILogger.h"

class Logger : public ILogger {
public:
    // Enabled when at least one callback is set.
    Logger(LogSink sink, LevelFilter filter, ErrorSink errorSink);

    void LogW(int level, const wchar_t* format, ...) override;
    void ErrorA(const char* format, ...) override;
    void ErrorW(const wchar_t* format, ...) override;
    void LogA(int level, const char* format, ...) override;
    void WriteW(int level, const wchar_t* format, ...) override;
    void ErrorVA(const char* format, va_list args) override;
    void ErrorVW(const wchar_t* format, va_list args) override;
    void LogVW(int level, const wchar_t* format, va_list args) override;
    // Formats the narrow text and hands it on as a wide message, which consults the filter a
    // second time.
    void LogVA(int level, const char* format, va_list args) override;
    // An assertion record is two messages: the header "Function[file:function] Line[n] Assert\n"
    // (the file first, although the label says Function), then the message.
    void AssertVA(const char* function, const char* file, uint32_t line, const char* format,
                  va_list args) override;
    void AssertVW(const char* function, const char* file, uint32_t line, const wchar_t* format,
                  va_list args) override;
    // With all three null nothing changes; otherwise all three are replaced and the logger is
    // enabled.
    void SetCallbacks(LogSink sink, LevelFilter filter, ErrorSink errorSink) override;
    bool IsEnabled() override { return m_bEnabled; }
    bool IsLevelEnabled(int level) override;
    void SetSinkAndFilter(LogSink sink, LevelFilter filter) override;
    LogSink GetSink() override { return m_sink; }

private:
    bool Passes(int level);

    LogSink m_sink;
    LevelFilter m_filter;
    ErrorSink m_errorSink;
    bool m_bEnabled;
};
