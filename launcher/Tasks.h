// The INIT and CLEANUP tasks.
#pragma once

#include <windows.h>

// 3026 when the sensor product is installed; otherwise 0 or the code of the first failing step.
DWORD InitZkLauncher();
// The registry error of removing the launcher's key (0 on success).
DWORD CleanUp();
