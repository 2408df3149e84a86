#include "tests/platform/files/FileTestSupport.h"

#include <fstream>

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
    return ReadExplicitEntries(windowsPath);
}

} // namespace zktest
