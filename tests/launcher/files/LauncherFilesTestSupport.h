// A launcher on a fresh machine with its log in a file (every level admitted), plus readers of
// what the protected-file code leaves behind.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include <windows.h>

#include "tests/launcher/status/LauncherState.h"
#include "tests/support/ExplicitEntries.h"

namespace zktest {

// Administrators and LocalSystem with FILE_ALL_ACCESS, no inheritance: what every protected
// object carries.
std::vector<AccessEntry> ProtectedEntries();

class LauncherFilesTest : public LauncherState {
protected:
    void SetUp() override;

    std::filesystem::path Host(const std::string& relative) const;
    void PutHostFile(const std::string& relative, const std::string& content = "data");
    // The explicit entries of a Windows path; fails the test when they cannot be read.
    std::vector<AccessEntry> ExplicitEntries(const std::string& windowsPath);
};

} // namespace zktest
