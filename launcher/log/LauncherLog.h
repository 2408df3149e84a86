// The launcher's process-wide log: levels, threshold and its three sinks.
#pragma once

#include <cstdio>
#include <windows.h>

#include "launcher/PlatformCallbacks.h"

// wingdi.h (which windows.h always pulls in) defines ERROR as a region result; it would hide the
// level of that name.
#ifdef ERROR
#undef ERROR
#endif

enum LogLevel : int32_t { AUDIT = 1, ERROR = 2, WARN = 4, INFO = 8, DEBUG = 16, TRACE = 32 };

enum LogSink : uint32_t { LOG_TO_DEBUGGER = 1, LOG_TO_HYPERVISOR = 2, LOG_TO_FILE = 4 };

struct LauncherLogger {
    PlatformCallbacks callbacks;
    int32_t threshold;
    uint32_t sinks;
    const char* name;
    FILE* file;
};

void InitLauncherLog();
LauncherLogger* LogCreate(int32_t threshold, uint32_t sinks, const char* name,
                          const PlatformCallbacks* callbacks, FILE* file);
// Formats follow the product's conventions (Common/Format/ZkFormat.h), not the C library's.
void LogWrite(LauncherLogger* logger, int32_t level, const char* format, ...);
void LogWriteV(LauncherLogger* logger, int32_t level, const char* format, va_list arguments);
void LogSetThreshold(LauncherLogger* logger, int32_t threshold);
LauncherLogger* GetLauncherLog();
DWORD SetLogLevel();
LSTATUS ReadRegistryValue(HKEY root, const char* subKey, const char* valueName, BYTE* data,
                          DWORD* size);
void CloseLauncherLog();

// For the operator's tools, which never write the launcher's log file or the hypervisor's log:
// the launcher's lines go to the debugger output or, with `toStandardError`, to standard error.
// Closed with CloseLauncherLog like the launcher's own log.
void InitOperatorLog(bool toStandardError);
