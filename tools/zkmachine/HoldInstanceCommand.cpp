// zkmachine hold-instance: creates the launcher's instance mutex on the machine with the
// launcher's own guard and holds it until standard input closes or the process is killed, so
// that no installation starts there meanwhile.
#include <cerrno>
#include <cstdio>
#include <string>
#include <unistd.h>

#include <windows.h>

#include "launcher/InstanceGuard.h"
#include "tools/zkmachine/Command.h"

namespace zkmachine {

namespace {

void WaitForEndOfInput() {
    char buffer[256];
    for (;;) {
        ssize_t count = read(STDIN_FILENO, buffer, sizeof buffer);
        if (count == 0 || (count < 0 && errno != EINTR)) {
            return;
        }
    }
}

int Run(const Arguments& args) {
    if (!args.empty()) {
        return Fail("usage: hold-instance");
    }
    bool alreadyRunning = false;
    const DWORD status = CheckLauncherInstanceExists(&alreadyRunning);
    if (status != ERROR_SUCCESS && !alreadyRunning) {
        return Fail("cannot create the launcher's instance mutex (error " + std::to_string(status) +
                    ")");
    }
    // An existing mutex is held all the same: it then outlives the launcher that made it.
    std::printf("holding the launcher's instance mutex%s\n",
                alreadyRunning ? " (a launcher already held it)" : "");
    std::fflush(stdout);
    WaitForEndOfInput();
    CloseHandle(g_instanceMutex);
    g_instanceMutex = nullptr;
    return 0;
}

const CommandRegistration registration({
    "hold-instance",
    "hold-instance               hold the launcher's instance mutex until standard input closes",
    Run,
});

} // namespace

} // namespace zkmachine
