// What a freshly installed machine holds: its folders and the registry of a new Windows Server.
#pragma once

#include <filesystem>
#include <string>

#include "platform/machine/RegistryStore.h"

namespace zk::machine {

// The folders of a new machine below `root` (drive_c/ with Windows' own folders, objects/, vm/).
bool CreateDefaultFolders(const std::filesystem::path& root, std::string& error);

// The computer name a machine at `root` gets: "ZK-" and eight hex digits derived from the root.
std::string DefaultComputerName(const std::filesystem::path& root);

// The environment, computer name, version and empty certificate stores, in one store.
LONG WriteDefaultRegistry(RegistryStore& store, const std::string& computerName);

} // namespace zk::machine
