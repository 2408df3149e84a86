// The identity of the running process.
#include <unistd.h>

#include <windows.h>

extern "C" DWORD WINAPI GetCurrentProcessId(void) {
    return static_cast<DWORD>(getpid());
}
