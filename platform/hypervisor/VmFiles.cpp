#include "platform/hypervisor/VmFiles.h"

#include "platform/machine/Machine.h"

namespace zk::hypervisor {

std::filesystem::path VmDirectory() {
    std::filesystem::path directory = zk::machine::Root() / "vm";
    std::filesystem::create_directories(directory);
    return directory;
}

} // namespace zk::hypervisor
