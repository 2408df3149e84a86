#include "Common/CertLib/Log/Logger.h"

#include <utility>

#include "Common/CertLib/Log/FormattedText.h"

using zk_log_internal::NarrowText;
using zk_log_internal::WideText;

namespace {
// Errors without an error sink reach the sink at this level.
constexpr int kErrorLevel = 1;
} // namespace

Logger::Logger(LogSink sink, LevelFilter filter, ErrorSink errorSink)
    : m_sink(std::move(sink)), m_filter(std::move(filter)), m_errorSink(std::move(errorSink)),
      m_bEnabled(m_sink != nullptr || m_filter != nullptr || m_errorSink != nullptr) {}

void Logger::LogW(int level, const wchar_t* format, ...) {
    va_list args;
    va_start(args, format);
    LogVW(level, format, args);
    va_end(args);
}

void Logger::WriteW(int level, const wchar_t* format, ...) {
    va_list args;
    va_start(args, format);
    LogVW(level, format, args);
    va_end(args);
}

void Logger::LogA(int level, const char* format, ...) {
    va_list args;
    va_start(args, format);
    LogVA(level, format, args);
    va_end(args);
}

void Logger::ErrorA(const char* format, ...) {
    va_list args;
    va_start(args, format);
    ErrorVA(format, args);
    va_end(args);
}

void Logger::ErrorW(const wchar_t* format, ...) {
    va_list args;
    va_start(args, format);
    ErrorVW(format, args);
    va_end(args);
}

bool Logger::Passes(int level) {
    if (m_sink == nullptr)
        return false;
    return m_filter == nullptr || m_filter(level);
}

void Logger::LogVW(int level, const wchar_t* format, va_list args) {
    if (!Passes(level))
        return;
    const WideText text(format, args);
    if (!text.empty())
        m_sink(level, text.c_str());
}

void Logger::LogVA(int level, const char* format, va_list args) {
    if (!Passes(level))
        return;
    const NarrowText text(format, args);
    if (!text.empty())
        WriteW(level, L"%S", text.c_str());
}

void Logger::ErrorVW(const wchar_t* format, va_list args) {
    if (m_errorSink == nullptr) {
        LogVW(kErrorLevel, format, args);
        return;
    }
    const WideText text(format, args);
    if (!text.empty())
        m_errorSink(text.c_str());
}

void Logger::ErrorVA(const char* format, va_list args) {
    if (m_errorSink == nullptr) {
        LogVA(kErrorLevel, format, args);
        return;
    }
    const NarrowText text(format, args);
    if (!text.empty())
        ErrorW(L"%S", text.c_str());
}

void Logger::AssertVA(const char* function, const char* file, uint32_t line, const char* format,
                      va_list args) {
    ErrorA("Function[%s:%s] Line[%lu] Assert\n", file, function, line);
    ErrorVA(format, args);
}

void Logger::AssertVW(const char* function, const char* file, uint32_t line, const wchar_t* format,
                      va_list args) {
    ErrorW(L"Function[%S:%S] Line[%lu] Assert\n", file, function, line);
    ErrorVW(format, args);
}

void Logger::SetCallbacks(LogSink sink, LevelFilter filter, ErrorSink errorSink) {
    if (sink == nullptr && filter == nullptr && errorSink == nullptr)
        return;
    m_sink = std::move(sink);
    m_filter = std::move(filter);
    m_errorSink = std::move(errorSink);
    m_bEnabled = true;
}

bool Logger::IsLevelEnabled(int level) {
    if (m_filter != nullptr)
        return m_filter(level);
    return GetSink() != nullptr;
}

void Logger::SetSinkAndFilter(LogSink sink, LevelFilter filter) {
    SetCallbacks(std::move(sink), std::move(filter), nullptr);
}
