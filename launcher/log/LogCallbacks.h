// The log's share of the service table: heap, debugger output and the product's formatting.
#pragma once

#include "launcher/PlatformCallbacks.h"

// Slots 0, 1, 3, 4, 5 and 6 filled; the others null.
PlatformCallbacks MakeLogCallbacks();

// The same, with the debugger slots writing to standard error instead.
PlatformCallbacks MakeStandardErrorLogCallbacks();
