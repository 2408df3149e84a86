// zkmachine's commands register themselves here, one file per command group.
#pragma once

#include <string>
#include <vector>

namespace zkmachine {

using Arguments = std::vector<std::string>;

struct Command {
    const char* name;                  // first word on the command line
    const char* usage;                 // one line per form, without the program name
    int (*run)(const Arguments& args); // args exclude the command word; returns the exit status
};

struct CommandRegistration {
    explicit CommandRegistration(const Command& command);
};

const std::vector<Command>& Commands();

// One line on standard error, "zkmachine: <message>"; returns the exit status for bad input (2).
int Fail(const std::string& message);

} // namespace zkmachine
