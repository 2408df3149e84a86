// zkmachine init: makes the machine named by ZK_MACHINE (or the per-user default) and prints
// its root.
#include <cstdio>

#include "platform/machine/Machine.h"
#include "platform/machine/RegistryStore.h"
#include "tools/zkmachine/Command.h"
#include "tools/zkmachine/MachineAccess.h"

namespace zkmachine {

namespace {
int RunInit(const Arguments& args) {
    if (!args.empty())
        return Fail("init takes no arguments");
    std::shared_ptr<zk::machine::RegistryStore> store;
    if (int status = OpenMachineRegistry(store); status != 0)
        return status;
    std::printf("%s\n", zk::machine::Root().c_str());
    return 0;
}

const CommandRegistration registration({
    "init",
    "init                        create the machine (unless it exists) and print its root",
    RunInit,
});
} // namespace

} // namespace zkmachine
