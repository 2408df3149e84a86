// Removing an installed product, as `msiexec /x` would for a product of this installer's subset:
// its files (unless another product still uses their component), the folders that become empty,
// the cached package and every registration.
#pragma once

#include <string>

#include <windows.h>

namespace zk::msi {

// 0 when the product was removed; ERROR_INVALID_PARAMETER for a malformed product code,
// ERROR_UNKNOWN_PRODUCT when nothing is registered under it, ERROR_INSTALL_ALREADY_RUNNING while
// an installation runs, ERROR_INSTALL_FAILURE (with `problem`) when a registration or file cannot
// be removed. The registration that marks the product installed goes first, so that a failure
// part-way never leaves a product that reads as installed.
UINT RemoveInstalledProduct(const std::string& productCode, std::string& problem);

} // namespace zk::msi
