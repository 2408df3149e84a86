// The standard actions an execute sequence may name, and what this installer does with each:
// the subset it performs, the ones that have nothing to do for a first installation, and the
// ones whose work (registry values, services, shortcuts, ...) it does not simulate.
#pragma once

#include <string>

namespace zk::msi {

enum class ActionSupport {
    Performed,  // done by the installer (files, folders, registration, restart, conditions)
    Nothing,    // bookkeeping with no effect here
    NeedsTable, // nothing to do while `table` is empty; unsupported work otherwise
    Unknown,    // not a standard action
};

struct ActionInfo {
    ActionSupport support = ActionSupport::Unknown;
    const char* table = nullptr;
};

ActionInfo StandardAction(const std::string& name);

} // namespace zk::msi
