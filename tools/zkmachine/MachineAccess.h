// The machine's registry for zkmachine's commands, with one-line errors for a store that cannot
// be used.
#pragma once

#include <memory>

#include "platform/machine/RegistryStore.h"

namespace zkmachine {

// 0, or the exit status after printing why the registry cannot be opened.
int OpenMachineRegistry(std::shared_ptr<zk::machine::RegistryStore>& store);

// The message for a registry error code.
std::string RegistryErrorText(LONG error);

} // namespace zkmachine
