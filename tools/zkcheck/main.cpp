// zkcheck: runs one stage of an installation on its own and reports its Windows result.
#include <cstdio>
#include <cstring>
#include <vector>

#include "tools/zkcheck/Command.h"

namespace zkcheck {

namespace {
std::vector<Command>& Registry() {
    static std::vector<Command> commands;
    return commands;
}

void PrintUsage(FILE* out) {
    std::fprintf(out, "usage: zkcheck COMMAND [ARGS]\n");
    for (const Command& command : Registry())
        std::fprintf(out, "  zkcheck %s\n", command.usage);
}
} // namespace

CommandRegistration::CommandRegistration(const Command& command) {
    Registry().push_back(command);
}

} // namespace zkcheck

int main(int argc, char** argv) {
    using namespace zkcheck;
    if (argc < 2) {
        PrintUsage(stderr);
        return 2;
    }
    if (std::strcmp(argv[1], "help") == 0 || std::strcmp(argv[1], "--help") == 0) {
        PrintUsage(stdout);
        return 0;
    }
    for (const Command& command : Registry()) {
        if (std::strcmp(argv[1], command.name) == 0)
            return command.run(argc - 1, argv + 1);
    }
    std::fprintf(stderr, "zkcheck: unknown command '%s' (try: zkcheck help)\n", argv[1]);
    return 2;
}
