// zkcheck install: installs a package as the launcher's installation step does, and reports the
// Windows result and the installer log's path. The company code is a registration secret: it
// goes to the installer and is never printed.
#include <windows.h>

#include <stdio.h>
#include <string.h>

#include <string>

#include "launcher/Installer.h"
#include "launcher/log/LauncherLog.h"
#include "tools/zkcheck/Command.h"

namespace zkcheck {

namespace {

constexpr const char kUsage[] = "install PACKAGE [--company-code CODE] [--verbose]";

int UsageError(const char* problem) {
    fprintf(stderr, "zkcheck install: %s\nusage: zkcheck %s\n", problem, kUsage);
    return 2;
}

int RunInstall(int argc, char** argv) {
    const char* package = nullptr;
    const char* companyCode = nullptr;
    bool verbose = false;
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "--company-code") == 0) {
            if (i + 1 == argc)
                return UsageError("--company-code needs a value");
            companyCode = argv[++i];
        } else if (strncmp(argv[i], "--company-code=", 15) == 0) {
            companyCode = argv[i] + 15;
        } else if (strcmp(argv[i], "--verbose") == 0) {
            verbose = true;
        } else if (argv[i][0] == '-' && argv[i][1] != '\0') {
            return UsageError("unknown option");
        } else if (package == nullptr) {
            package = argv[i];
        } else {
            return UsageError("only one PACKAGE can be installed");
        }
    }
    if (package == nullptr)
        return UsageError("PACKAGE is required (a Windows path; a Linux file is Z:\\...)");

    InitOperatorLog(verbose);
    std::string logPath;
    const DWORD result = _InstallZKMSI(package, companyCode, logPath);
    CloseLauncherLog();
    if (!logPath.empty())
        printf("installer log: %s\n", logPath.c_str());
    return ReportResult(result);
}

const CommandRegistration kRegistration({"install", kUsage, RunInstall});

} // namespace

} // namespace zkcheck
