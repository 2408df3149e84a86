// One installation of a package: the command line, the package's tables, the execute sequence
// with its conditions, the files staged out of their cabinets and moved into place, and the
// product's registration, all or nothing.
#pragma once

#include <string>

#include <windows.h>
#include <msi.h>

#include "platform/msi/VerboseLog.h"

namespace zk::msi {

// What MsiInstallProductA answers: 0, ERROR_SUCCESS_REBOOT_REQUIRED or
// ERROR_SUCCESS_REBOOT_INITIATED when it installed (or found the package installed already);
// otherwise the error, with the machine as it was.
UINT InstallPackage(const std::string& packagePath, const std::string& commandLine,
                    INSTALLUILEVEL uiLevel, VerboseLog& log);

} // namespace zk::msi
