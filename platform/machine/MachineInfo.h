// What the machine knows about itself, read from its registry where Windows keeps it: the
// environment block, the computer name and the Windows version.
#pragma once

#include <string>
#include <vector>

#include <windows.h>

namespace zk::machine {

struct EnvironmentVariable {
    std::string name;
    std::string value;
};

// The environment a process of this machine starts with: the values under Session
// Manager\Environment, REG_EXPAND_SZ ones expanded against the others.
LONG ReadEnvironment(std::vector<EnvironmentVariable>& out);

// The value of one variable, its name compared ignoring case; false when it is not set.
bool FindVariable(const std::vector<EnvironmentVariable>& environment, std::string_view name,
                  std::string& value);

LONG ReadComputerName(std::string& out);

struct MachineVersion {
    DWORD major = 0;
    DWORD minor = 0;
    DWORD build = 0;
    DWORD platformId = VER_PLATFORM_WIN32_NT;
    WORD servicePackMajor = 0;
    WORD servicePackMinor = 0;
    WORD suiteMask = 0;
    BYTE productType = VER_NT_WORKSTATION;
    std::string servicePack; // "Service Pack 1", or empty
};

LONG ReadVersion(MachineVersion& out);

} // namespace zk::machine

namespace zk::machine {

// Replaces each %NAME% whose NAME is set (compared ignoring case) by its value; a reference to a
// name that is not set, and a lone %, stay as they are.
std::string ExpandVariables(std::string_view text,
                            const std::vector<EnvironmentVariable>& environment);

} // namespace zk::machine
