// The launcher log: one process-wide logger, a numeric threshold and one sink chosen by the
// install type (the hypervisor's log, or for FLEETX a file under the program-files folder).
#include "launcher/log/LauncherLog.h"

#include <cstdarg>
#include <cstdio>
#include <ctime>

#include "launcher/LaunchOptions.h"
#include "launcher/PublishedState.h"
#include "launcher/log/HypervisorSink.h"
#include "launcher/log/LogCallbacks.h"

namespace {

constexpr int32_t kInitialThreshold = 3; // AUDIT and ERROR
constexpr int32_t kHighestThreshold = 64;
constexpr size_t kMessageSize = 256; // a message or a file line is cut to 255 characters
constexpr size_t kPathSize = MAX_PATH;
const char* const kLoggerName = "ZKLAUNCHER";
const char* const kLogFolder = "\\Ostrel\\ZkLauncher\\";
const char* const kLogFileName = "ZkLauncher.log";
const char* const kLogLevelValue = "launcher_log_level";

LauncherLogger* g_currentLogger = nullptr;
FILE* g_logFile = nullptr;
// The record of the last closed log. Records are never freed while someone may still hold one;
// keeping the last one here leaves it reachable, and a later close releases it.
LauncherLogger* g_retiredLogger = nullptr;

// The log file's folder and path, or false when either cannot be made (no logger then).
bool PrepareLogFilePath(const PlatformCallbacks& callbacks, char (&path)[kPathSize]) {
    char programFiles[kPathSize];
    const DWORD expanded = ExpandEnvironmentStringsA("%ProgramFiles%", programFiles, kPathSize);
    if (expanded == 0 || expanded > kPathSize) {
        return false;
    }
    char folder[kPathSize];
    const int32_t folderLength =
        callbacks.formatText(folder, sizeof folder, "%s%s", programFiles, kLogFolder);
    if (folderLength < 0 || static_cast<size_t>(folderLength) >= sizeof folder) {
        return false;
    }
    if (!CreateDirectoryA(folder, nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
        return false;
    }
    const int32_t pathLength = callbacks.formatText(path, kPathSize, "%s%s", folder, kLogFileName);
    if (pathLength < 0 || static_cast<size_t>(pathLength) >= kPathSize) {
        RemoveDirectoryA(folder); // only if it is empty: an existing log stays
        return false;
    }
    return true;
}

void WriteToFile(const LauncherLogger* logger, const char* format, va_list arguments) {
    char message[kMessageSize];
    const int32_t messageLength =
        logger->callbacks.formatTextV(message, sizeof message, format, arguments);
    if (messageLength < 1 || logger->file == nullptr) {
        return;
    }
    const time_t now = time(nullptr);
    const tm* utc = gmtime(&now);
    if (utc == nullptr) {
        return;
    }
    char line[kMessageSize];
    const int32_t lineLength = logger->callbacks.formatText(
        line, sizeof line, "%04d-%02d-%02dT%02d:%02d:%02d.00Z:[PID]-%d :%s: %s",
        utc->tm_year + 1900, utc->tm_mon + 1, utc->tm_mday, utc->tm_hour, utc->tm_min, utc->tm_sec,
        static_cast<int>(GetCurrentProcessId()), logger->name, message);
    if (lineLength > 0) {
        const size_t stored = static_cast<size_t>(lineLength) < sizeof line
                                  ? static_cast<size_t>(lineLength)
                                  : sizeof line - 1;
        fwrite(line, 1, stored, logger->file);
    }
}

} // namespace

LauncherLogger* LogCreate(int32_t threshold, uint32_t sinks, const char* name,
                          const PlatformCallbacks* callbacks, FILE* file) {
    if (callbacks == nullptr || callbacks->allocate == nullptr) {
        return nullptr;
    }
    auto* logger = static_cast<LauncherLogger*>(callbacks->allocate(sizeof(LauncherLogger)));
    if (logger == nullptr) {
        return nullptr;
    }
    logger->callbacks = *callbacks;
    logger->threshold = threshold;
    logger->sinks = sinks;
    logger->name = name;
    logger->file = file;
    return logger;
}

void InitLauncherLog() {
    // A second initialisation (tests do that) must not leak the first one's stream.
    CloseLauncherLog();
    const PlatformCallbacks callbacks = MakeLogCallbacks();
    uint32_t sinks = LOG_TO_HYPERVISOR;
    FILE* file = nullptr;
    if (g_launchOptions.installType == FLEETX) {
        sinks = LOG_TO_FILE;
        char path[kPathSize];
        if (!PrepareLogFilePath(callbacks, path)) {
            return;
        }
        if (fopen_s(&file, path, "a+") != 0 || file == nullptr) {
            file = nullptr;
            sinks = LOG_TO_DEBUGGER;
        }
    }
    g_logFile = file;
    g_currentLogger = LogCreate(kInitialThreshold, sinks, kLoggerName, &callbacks, file);
}

void InitOperatorLog(bool toStandardError) {
    CloseLauncherLog();
    const PlatformCallbacks callbacks =
        toStandardError ? MakeStandardErrorLogCallbacks() : MakeLogCallbacks();
    // An operator asking for --verbose wants every line, not the launcher's default threshold.
    const int32_t threshold = toStandardError ? kHighestThreshold : kInitialThreshold;
    g_currentLogger = LogCreate(threshold, LOG_TO_DEBUGGER, kLoggerName, &callbacks, nullptr);
}

void LogWriteV(LauncherLogger* logger, int32_t level, const char* format, va_list arguments) {
    if (logger == nullptr || format == nullptr || level > logger->threshold) {
        return;
    }
    // Each sink consumes its own copy of the arguments.
    if ((logger->sinks & LOG_TO_DEBUGGER) != 0 && logger->callbacks.debugPrintV != nullptr) {
        va_list copy;
        va_copy(copy, arguments);
        logger->callbacks.debugPrintV(format, copy);
        va_end(copy);
    }
    if ((logger->sinks & LOG_TO_HYPERVISOR) != 0) {
        va_list copy;
        va_copy(copy, arguments);
        _LogWriteToHypervisor(logger, format, copy);
        va_end(copy);
    } else if ((logger->sinks & LOG_TO_FILE) != 0 && logger->callbacks.formatTextV != nullptr &&
               logger->callbacks.formatText != nullptr) {
        va_list copy;
        va_copy(copy, arguments);
        WriteToFile(logger, format, copy);
        va_end(copy);
    }
}

void LogWrite(LauncherLogger* logger, int32_t level, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    LogWriteV(logger, level, format, arguments);
    va_end(arguments);
}

void LogSetThreshold(LauncherLogger* logger, int32_t threshold) {
    if (logger != nullptr) {
        logger->threshold = threshold;
    }
}

LauncherLogger* GetLauncherLog() {
    return g_currentLogger;
}

LSTATUS ReadRegistryValue(HKEY root, const char* subKey, const char* valueName, BYTE* data,
                          DWORD* size) {
    HKEY key = nullptr;
    LSTATUS status = RegOpenKeyExA(root, subKey, 0, KEY_READ, &key);
    if (status != ERROR_SUCCESS) {
        return status;
    }
    status = RegQueryValueExA(key, valueName, nullptr, nullptr, data, size);
    RegCloseKey(key);
    return status;
}

DWORD SetLogLevel() {
    if (g_currentLogger == nullptr) {
        return ERROR_NOT_READY;
    }
    // Read as four bytes whatever the value's type; a shorter value leaves the rest zero.
    DWORD level = 0;
    DWORD size = sizeof level;
    const LSTATUS status =
        ReadRegistryValue(HKEY_LOCAL_MACHINE, kLauncherRegistryKey, kLogLevelValue,
                          reinterpret_cast<BYTE*>(&level), &size);
    if (status != ERROR_SUCCESS) {
        LogWrite(g_currentLogger, DEBUG,
                 "DEBUG: SetLogLevel : Failed to read key %s from registry error code %u\n",
                 kLogLevelValue, static_cast<unsigned>(status));
        return static_cast<DWORD>(status);
    }
    if (level == 0 || level > static_cast<DWORD>(kHighestThreshold)) {
        return ERROR_INVALID_DATA;
    }
    LogSetThreshold(g_currentLogger, static_cast<int32_t>(level));
    return ERROR_SUCCESS;
}

void CloseLauncherLog() {
    if (g_currentLogger != nullptr) {
        // Whoever still holds the record must not reach the closed stream.
        g_currentLogger->file = nullptr;
        if (g_retiredLogger != nullptr && g_retiredLogger->callbacks.release != nullptr) {
            g_retiredLogger->callbacks.release(g_retiredLogger);
        }
        g_retiredLogger = g_currentLogger;
    }
    g_currentLogger = nullptr;
    if (g_logFile != nullptr) {
        fclose(g_logFile);
        g_logFile = nullptr;
    }
}
