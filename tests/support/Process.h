// Runs one of the project's programs (or any program) and collects what it printed.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace zktest {

struct ProcessResult {
    int exitStatus = -1; // the exit code, or 128 + signal number when killed by a signal
    std::string out;
    std::string err;
};

// The path of a program built into the project's bin folder ("ZkLauncher", "zkmachine", ...).
std::string BinPath(const std::string& program);

// Runs `program` (a path) with `args`, this process's environment plus `extraEnv` (an empty value
// removes a variable), and `input` on its standard input. Waits for it to end.
ProcessResult RunProcess(const std::string& program, const std::vector<std::string>& args,
                         const std::map<std::string, std::string>& extraEnv = {},
                         const std::string& input = "");

// Shorthands for the project's programs.
ProcessResult RunLauncher(const std::vector<std::string>& args,
                          const std::map<std::string, std::string>& extraEnv = {});
ProcessResult RunZkMachine(const std::vector<std::string>& args, const std::string& input = "");
ProcessResult RunZkCheck(const std::vector<std::string>& args);

} // namespace zktest
