// What an installation left on a test machine: products, files and a listing to compare.
#pragma once

#include <string>
#include <vector>

#include "tests/support/FreshMachine.h"

namespace zktest {

// Every folder and file on C: (with its content) and every key and value under HKLM\SOFTWARE, one
// per line: two listings are equal exactly when an installation changed neither. The temporary
// folder, where installer logs go, is left out.
std::string MachineSnapshot(const FreshMachine& machine);

// The product codes Windows Installer lists under an upgrade code.
std::vector<std::string> RelatedProducts(const std::string& upgradeCode);

// Whether Windows Installer reports the product installed (INSTALLSTATE_DEFAULT).
bool ProductInstalled(const std::string& productCode);

// Lines of the hypervisor's log that record a restart of the guest.
int RestartRecords(const FreshMachine& machine);

} // namespace zktest
