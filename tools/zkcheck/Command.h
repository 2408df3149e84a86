// zkcheck's commands register themselves here, one file per command.
#pragma once

#include <windows.h>

namespace zkcheck {

struct Command {
    const char* name;
    const char* usage;                 // one line, without the program name
    int (*run)(int argc, char** argv); // argv[0] is the command word; returns the exit status
};

struct CommandRegistration {
    explicit CommandRegistration(const Command& command);
};

// "ERROR_SUCCESS", "TRUST_E_NOSIGNATURE", ...; null for a code the table does not know.
const char* WindowsResultName(DWORD code);

// Prints "result: 0x%08x NAME" (or the number alone) and returns the exit status for it: 0 for
// success, 1 otherwise.
int ReportResult(DWORD code);

} // namespace zkcheck
