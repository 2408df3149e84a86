#include "tests/support/ExplicitEntries.h"

#include <gtest/gtest.h>

#include <aclapi.h>

namespace zktest {

std::ostream& operator<<(std::ostream& out, const AccessEntry& entry) {
    out << "{sid:";
    for (BYTE b : entry.sid) {
        out << ' ' << static_cast<int>(b);
    }
    return out << ", mask 0x" << std::hex << entry.mask << std::dec << ", mode " << entry.mode
               << ", inheritance " << entry.inheritance << "}";
}

std::vector<AccessEntry> ReadExplicitEntries(const std::string& windowsPath) {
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
        // The trustee is read as a SID below: anything else would be misread.
        EXPECT_EQ(entries[i].Trustee.TrusteeForm, TRUSTEE_IS_SID);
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

std::vector<BYTE> SystemSid() {
    return {1, 1, 0, 0, 0, 0, 0, 5, 18, 0, 0, 0};
}
std::vector<BYTE> AdministratorsSid() {
    return {1, 2, 0, 0, 0, 0, 0, 5, 32, 0, 0, 0, 0x20, 0x02, 0, 0};
}
std::vector<BYTE> UsersSid() {
    return {1, 2, 0, 0, 0, 0, 0, 5, 32, 0, 0, 0, 0x21, 0x02, 0, 0};
}

} // namespace zktest
