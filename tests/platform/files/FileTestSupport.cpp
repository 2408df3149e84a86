#include "tests/platform/files/FileTestSupport.h"

#include <fstream>
#include <ostream>

#include <gtest/gtest.h>

#include "platform/machine/Machine.h"

namespace zktest {

BuiltDescriptor::BuiltDescriptor(const std::vector<std::vector<BYTE>>& trustees, DWORD mask,
                                 const std::vector<BYTE>* owner)
    : sids_(trustees) {
    std::vector<EXPLICIT_ACCESS_W> entries(sids_.size());
    for (size_t i = 0; i < sids_.size(); ++i) {
        entries[i] = {};
        entries[i].grfAccessPermissions = mask;
        entries[i].grfAccessMode = SET_ACCESS;
        entries[i].grfInheritance = NO_INHERITANCE;
        entries[i].Trustee.TrusteeForm = TRUSTEE_IS_SID;
        entries[i].Trustee.TrusteeType = TRUSTEE_IS_GROUP;
        entries[i].Trustee.ptstrName = reinterpret_cast<LPWSTR>(sids_[i].data());
    }
    EXPECT_EQ(SetEntriesInAclW(static_cast<ULONG>(entries.size()), entries.data(), nullptr, &acl_),
              static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_TRUE(InitializeSecurityDescriptor(&descriptor_, SECURITY_DESCRIPTOR_REVISION));
    EXPECT_TRUE(SetSecurityDescriptorDacl(&descriptor_, TRUE, acl_, FALSE));
    if (owner != nullptr) {
        owner_ = *owner;
        descriptor_.Owner = owner_.data();
    }
    attributes_ = {sizeof(SECURITY_ATTRIBUTES), &descriptor_, FALSE};
}

BuiltDescriptor::~BuiltDescriptor() {
    LocalFree(acl_);
}

void FileTest::SetUp() {
    ASSERT_TRUE(std::filesystem::is_directory(zk::machine::Root() / "drive_c"));
}

std::string FileTest::Win(const std::string& relative) {
    std::string path = "C:\\" + relative;
    for (char& c : path) {
        if (c == '/') {
            c = '\\';
        }
    }
    return path;
}

void FileTest::PutHostFile(const std::string& relative, const std::string& content) {
    std::ofstream out(Host(relative), std::ios::binary);
    out << content;
    ASSERT_TRUE(out.good()) << relative;
}

HANDLE FileTest::Open(const std::string& relative, DWORD access, DWORD share, DWORD disposition,
                      SECURITY_ATTRIBUTES* attributes, DWORD flags) {
    return CreateFileA(Win(relative).c_str(), access, share, attributes, disposition, flags,
                       nullptr);
}

std::vector<FileTest::Entry> FileTest::ExplicitEntries(const std::string& windowsPath) {
    std::vector<Entry> result;
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    DWORD error =
        GetNamedSecurityInfoA(windowsPath.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION,
                              nullptr, nullptr, &dacl, nullptr, &descriptor);
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_SUCCESS)) << windowsPath;
    if (error != ERROR_SUCCESS) {
        return result;
    }
    ULONG count = 0;
    PEXPLICIT_ACCESS_W entries = nullptr;
    error = GetExplicitEntriesFromAclW(dacl, &count, &entries);
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_SUCCESS)) << windowsPath;
    for (ULONG i = 0; error == ERROR_SUCCESS && i < count; ++i) {
        EXPECT_EQ(entries[i].Trustee.TrusteeForm, TRUSTEE_IS_SID);
        const BYTE* sid = reinterpret_cast<const BYTE*>(entries[i].Trustee.ptstrName);
        result.push_back({std::vector<BYTE>(sid, sid + GetLengthSid(const_cast<BYTE*>(sid))),
                          entries[i].grfAccessPermissions, entries[i].grfAccessMode,
                          entries[i].grfInheritance});
    }
    LocalFree(entries);
    LocalFree(descriptor);
    return result;
}

// SIDs written out byte by byte: revision 1, sub-authority count, big-endian authority 5 (NT),
// then little-endian sub-authorities.
std::vector<BYTE> SystemSid() {
    return {1, 1, 0, 0, 0, 0, 0, 5, 18, 0, 0, 0};
}
std::vector<BYTE> AdministratorsSid() {
    return {1, 2, 0, 0, 0, 0, 0, 5, 32, 0, 0, 0, 0x20, 0x02, 0, 0};
}
std::vector<BYTE> UsersSid() {
    return {1, 2, 0, 0, 0, 0, 0, 5, 32, 0, 0, 0, 0x21, 0x02, 0, 0};
}

std::ostream& operator<<(std::ostream& out, const FileTest::Entry& entry) {
    out << "{sid:";
    for (BYTE b : entry.sid) {
        out << ' ' << static_cast<int>(b);
    }
    return out << ", mask 0x" << std::hex << entry.mask << std::dec << ", mode " << entry.mode
               << ", inheritance " << entry.inheritance << "}";
}

} // namespace zktest
