// zkmachine log: the hypervisor's log records, oldest first, one a line.
#include <fstream>
#include <iostream>

#include "platform/hypervisor/VmFiles.h"
#include "tools/zkmachine/Command.h"

namespace zkmachine {

namespace {

int Run(const Arguments& args) {
    if (!args.empty())
        return Fail("usage: log");
    std::ifstream in(zk::hypervisor::VmLogPath(zk::hypervisor::VmDirectory()), std::ios::binary);
    // No file yet, or an empty one: nothing was logged.
    if (!in || in.peek() == std::ifstream::traits_type::eof())
        return 0;
    std::cout << in.rdbuf();
    std::cout.flush();
    return std::cout ? 0 : 1;
}

const CommandRegistration registration({
    "log",
    "log                         the hypervisor's log: one \"<UTC time> <record>\" line each",
    Run,
});

} // namespace

} // namespace zkmachine
