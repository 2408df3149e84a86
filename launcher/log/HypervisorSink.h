// The log's hypervisor sink: one "log" RPC per record over a channel of its own.
#pragma once

#include <cstdarg>

struct LauncherLogger;

void _LogWriteToHypervisor(const LauncherLogger* logger, const char* format, va_list arguments);
