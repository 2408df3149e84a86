// The single-instance guard: a named mutex per computer.
#pragma once

#include <windows.h>

// Null until the guard creates the mutex; main closes it at exit.
extern HANDLE g_instanceMutex;

// Combined by exclusive or with every code unit of the computer name. Its high byte lies outside
// 0xD8-0xDF, so no ASCII name turns into a surrogate; it also leaves no ASCII unit zero.
constexpr WORD kInstanceMutexScramble = 0x5AC3;

// 0 when this launcher may go on; 183 with *alreadyRunning set when another launcher holds the
// mutex; any other code when the guard failed (it has logged that itself).
DWORD CheckLauncherInstanceExists(bool* alreadyRunning);
