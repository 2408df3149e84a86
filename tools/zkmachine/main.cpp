// zkmachine: the management side of a simulated machine.
#include <cstdio>
#include <exception>
#include <string_view>

#include "tools/zkmachine/Command.h"

namespace zkmachine {

namespace {
std::vector<Command>& Registry() {
    static std::vector<Command> commands;
    return commands;
}

void PrintUsage(FILE* out) {
    std::fprintf(out, "usage: zkmachine COMMAND [ARGS]   (the machine is named by ZK_MACHINE)\n");
    for (const Command& command : Registry())
        std::fprintf(out, "%s\n", command.usage);
}
} // namespace

CommandRegistration::CommandRegistration(const Command& command) {
    Registry().push_back(command);
}

const std::vector<Command>& Commands() {
    return Registry();
}

int Fail(const std::string& message) {
    std::fprintf(stderr, "zkmachine: %s\n", message.c_str());
    return 2;
}

} // namespace zkmachine

int main(int argc, char** argv) {
    using namespace zkmachine;
    if (argc < 2) {
        PrintUsage(stderr);
        return 2;
    }
    std::string_view word = argv[1];
    if (word == "help" || word == "--help" || word == "-h") {
        PrintUsage(stdout);
        return 0;
    }
    for (const Command& command : Commands()) {
        if (word == command.name) {
            try {
                return command.run(Arguments(argv + 2, argv + argc));
            } catch (const std::exception& e) {
                return Fail(e.what());
            }
        }
    }
    return Fail("unknown command '" + std::string(word) + "' (try: zkmachine help)");
}
