// A sink that writes each message to a console stream as "Log[" message "]" and a newline, then
// flushes; the level is not written. The library's loader reports through a temporary Logger
// with this sink on standard output.
#pragma once

#include <cstdio>

#include "Common/CertLib/Log/ILogger.h"

// A stream that is already wide gets wide output; any other keeps its byte orientation and gets
// the text in the ANSI code page, so that the program's narrow output on it keeps working.
LogSink MakeConsoleSink(FILE* stream);
