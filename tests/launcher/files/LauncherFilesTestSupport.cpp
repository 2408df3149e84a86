#include "tests/launcher/files/LauncherFilesTestSupport.h"

#include <fstream>

#include <aclapi.h>

#include "platform/machine/Machine.h"

namespace zktest {

std::vector<AccessEntry> ProtectedEntries() {
    return {{AdministratorsSid(), 0x1F01FF, GRANT_ACCESS, 0},
            {SystemSid(), 0x1F01FF, GRANT_ACCESS, 0}};
}

void LauncherFilesTest::SetUp() {
    ASSERT_NO_FATAL_FAILURE(Start(FLEETX));
}

std::filesystem::path LauncherFilesTest::Host(const std::string& relative) const {
    return zk::machine::Root() / "drive_c" / relative;
}

void LauncherFilesTest::PutHostFile(const std::string& relative, const std::string& content) {
    std::ofstream out(Host(relative), std::ios::binary);
    out << content;
    ASSERT_TRUE(out.good()) << relative;
}

std::vector<AccessEntry> LauncherFilesTest::ExplicitEntries(const std::string& windowsPath) {
    return ReadExplicitEntries(windowsPath);
}

} // namespace zktest
