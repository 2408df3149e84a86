// Where the hypervisor keeps a machine's VM state: <root>/vm/.
#pragma once

#include <filesystem>

namespace zk::hypervisor {

// <root>/vm of this process's machine, made when missing.
std::filesystem::path VmDirectory();

inline std::filesystem::path GuestInfoDbPath(const std::filesystem::path& vmDirectory) {
    return vmDirectory / "guestinfo.db";
}
inline std::filesystem::path VmLogPath(const std::filesystem::path& vmDirectory) {
    return vmDirectory / "vm.log";
}
inline std::filesystem::path FaultsPath(const std::filesystem::path& vmDirectory) {
    return vmDirectory / "faults";
}

} // namespace zk::hypervisor
