#include "tests/launcher/files/LauncherFilesTestSupport.h"

#include <fstream>
#include <ostream>

#include <aclapi.h>

#include "platform/machine/Machine.h"

namespace zktest {

std::ostream& operator<<(std::ostream& out, const AccessEntry& entry) {
    out << "{sid:";
    for (BYTE b : entry.sid) {
        out << ' ' << static_cast<int>(b);
    }
    return out << ", mask 0x" << std::hex << entry.mask << std::dec << ", mode " << entry.mode
               << ", inheritance " << entry.inheritance << "}";
}

std::vector<AccessEntry> ProtectedEntries() {
    // S-1-5-32-544 and S-1-5-18, byte by byte.
    const std::vector<BYTE> admins = {1, 2, 0, 0, 0, 0, 0, 5, 32, 0, 0, 0, 0x20, 0x02, 0, 0};
    const std::vector<BYTE> system = {1, 1, 0, 0, 0, 0, 0, 5, 18, 0, 0, 0};
    return {{admins, 0x1F01FF, GRANT_ACCESS, 0}, {system, 0x1F01FF, GRANT_ACCESS, 0}};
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
    std::vector<AccessEntry> result;
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    DWORD error =
        GetNamedSecurityInfoA(windowsPath.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION,
                              nullptr, nullptr, &dacl, nullptr, &descriptor);
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_SUCCESS)) << windowsPath;
    ULONG count = 0;
    PEXPLICIT_ACCESS_W entries = nullptr;
    if (error == ERROR_SUCCESS) {
        error = GetExplicitEntriesFromAclW(dacl, &count, &entries);
        EXPECT_EQ(error, static_cast<DWORD>(ERROR_SUCCESS)) << windowsPath;
    }
    for (ULONG i = 0; error == ERROR_SUCCESS && i < count; ++i) {
        PSID sid = entries[i].Trustee.ptstrName;
        const BYTE* bytes = static_cast<const BYTE*>(sid);
        result.push_back({std::vector<BYTE>(bytes, bytes + GetLengthSid(sid)),
                          entries[i].grfAccessPermissions,
                          static_cast<DWORD>(entries[i].grfAccessMode), entries[i].grfInheritance});
    }
    LocalFree(entries);
    LocalFree(descriptor);
    return result;
}

} // namespace zktest
