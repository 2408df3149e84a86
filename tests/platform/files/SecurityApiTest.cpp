// SIDs, access lists and descriptors in Windows' binary layouts, and the descriptor a file keeps.
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include <aclapi.h>
#include <windows.h>

#include "tests/platform/files/FileTestSupport.h"

namespace {

using zktest::AdministratorsSid;
using zktest::kUnsetError;
using zktest::SystemSid;
using zktest::UsersSid;

std::vector<BYTE> Bytes(const void* data, size_t size) {
    const BYTE* bytes = static_cast<const BYTE*>(data);
    return std::vector<BYTE>(bytes, bytes + size);
}

EXPLICIT_ACCESS_W SidEntry(std::vector<BYTE>& sid, DWORD mask, ACCESS_MODE mode,
                           DWORD inheritance = NO_INHERITANCE) {
    EXPLICIT_ACCESS_W entry = {};
    entry.grfAccessPermissions = mask;
    entry.grfAccessMode = mode;
    entry.grfInheritance = inheritance;
    entry.Trustee.TrusteeForm = TRUSTEE_IS_SID;
    entry.Trustee.TrusteeType = TRUSTEE_IS_GROUP;
    entry.Trustee.ptstrName = reinterpret_cast<LPWSTR>(sid.data());
    return entry;
}

// (type, flags, mask, sid) of every entry of a list, read straight from its bytes.
struct RawAce {
    BYTE type;
    BYTE flags;
    DWORD mask;
    std::vector<BYTE> sid;
    bool operator==(const RawAce&) const = default;
};

std::vector<RawAce> ReadAcl(const ACL* acl) {
    std::vector<RawAce> aces;
    const BYTE* bytes = reinterpret_cast<const BYTE*>(acl);
    size_t offset = sizeof(ACL);
    for (WORD i = 0; i < acl->AceCount; ++i) {
        const ACE_HEADER* header = reinterpret_cast<const ACE_HEADER*>(bytes + offset);
        DWORD mask;
        std::memcpy(&mask, bytes + offset + 4, 4);
        size_t sidLength = 8 + 4 * bytes[offset + 9];
        aces.push_back(
            {header->AceType, header->AceFlags, mask, Bytes(bytes + offset + 8, sidLength)});
        offset += header->AceSize;
    }
    return aces;
}

TEST(SidTest, AllocatedSidsHaveWindowsLayout) {
    SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
    struct Case {
        BYTE count;
        DWORD first, second;
        std::vector<BYTE> expected;
    } cases[] = {
        {1, SECURITY_LOCAL_SYSTEM_RID, 0, SystemSid()},
        {2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, AdministratorsSid()},
        {2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_USERS, UsersSid()},
    };
    for (const Case& c : cases) {
        PSID sid = nullptr;
        ASSERT_TRUE(
            AllocateAndInitializeSid(&nt, c.count, c.first, c.second, 0, 0, 0, 0, 0, 0, &sid));
        EXPECT_TRUE(IsValidSid(sid));
        ASSERT_EQ(GetLengthSid(sid), c.expected.size());
        EXPECT_EQ(Bytes(sid, c.expected.size()), c.expected);
        EXPECT_EQ(FreeSid(sid), nullptr);
    }
}

TEST(SidTest, RefusesSubAuthorityCountsOutsideOneToEight) {
    SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
    for (BYTE count : {BYTE(0), BYTE(9), BYTE(15)}) {
        PSID sid = nullptr;
        SetLastError(kUnsetError);
        EXPECT_FALSE(AllocateAndInitializeSid(&nt, count, 1, 2, 3, 4, 5, 6, 7, 8, &sid))
            << int(count);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_SID));
        EXPECT_EQ(sid, nullptr);
    }
    // Eight is the most the call can fill.
    PSID sid = nullptr;
    ASSERT_TRUE(AllocateAndInitializeSid(&nt, 8, 1, 2, 3, 4, 5, 6, 7, 8, &sid));
    EXPECT_EQ(GetLengthSid(sid), 40u);
    FreeSid(sid);
}

TEST(SidTest, EqualSidComparesContent) {
    std::vector<BYTE> system = SystemSid(), systemAgain = SystemSid(), admins = AdministratorsSid();
    EXPECT_TRUE(EqualSid(system.data(), systemAgain.data()));
    EXPECT_FALSE(EqualSid(system.data(), admins.data()));
    std::vector<BYTE> broken = {2, 1, 0, 0, 0, 0, 0, 5, 18, 0, 0, 0}; // revision 2 does not exist
    EXPECT_FALSE(IsValidSid(broken.data()));
}

TEST(AclTest, TwoSetEntriesGiveACanonicalListOfTwoGrants) {
    std::vector<BYTE> admins = AdministratorsSid(), system = SystemSid();
    EXPLICIT_ACCESS_W entries[] = {SidEntry(admins, FILE_ALL_ACCESS, SET_ACCESS),
                                   SidEntry(system, FILE_ALL_ACCESS, SET_ACCESS)};
    PACL acl = nullptr;
    ASSERT_EQ(SetEntriesInAclW(2, entries, nullptr, &acl), static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_EQ(acl->AclRevision, ACL_REVISION);
    EXPECT_EQ(acl->AceCount, 2);
    // Header, then two allowed entries of 8 bytes plus their SIDs.
    EXPECT_EQ(acl->AclSize, 8 + (8 + 16) + (8 + 12));
    std::vector<RawAce> expected = {{ACCESS_ALLOWED_ACE_TYPE, 0, FILE_ALL_ACCESS, admins},
                                    {ACCESS_ALLOWED_ACE_TYPE, 0, FILE_ALL_ACCESS, system}};
    EXPECT_EQ(ReadAcl(acl), expected);
    EXPECT_EQ(LocalFree(acl), nullptr);
}

TEST(AclTest, AccessModesChangeAnExistingList) {
    std::vector<BYTE> admins = AdministratorsSid(), users = UsersSid();
    EXPLICIT_ACCESS_W initial[] = {SidEntry(admins, FILE_GENERIC_READ, GRANT_ACCESS),
                                   SidEntry(users, FILE_GENERIC_READ, GRANT_ACCESS)};
    PACL base = nullptr;
    ASSERT_EQ(SetEntriesInAclW(2, initial, nullptr, &base), static_cast<DWORD>(ERROR_SUCCESS));

    struct Case {
        const char* what;
        EXPLICIT_ACCESS_W change;
        std::vector<RawAce> expected;
    } cases[] = {
        {"grant adds to the trustee's entry",
         SidEntry(users, FILE_WRITE_DATA, GRANT_ACCESS),
         {{ACCESS_ALLOWED_ACE_TYPE, 0, FILE_GENERIC_READ, admins},
          {ACCESS_ALLOWED_ACE_TYPE, 0, FILE_GENERIC_READ | FILE_WRITE_DATA, users}}},
        {"set replaces the trustee's entries",
         SidEntry(users, FILE_EXECUTE, SET_ACCESS),
         {{ACCESS_ALLOWED_ACE_TYPE, 0, FILE_GENERIC_READ, admins},
          {ACCESS_ALLOWED_ACE_TYPE, 0, FILE_EXECUTE, users}}},
        {"deny comes before every grant",
         SidEntry(users, DELETE, DENY_ACCESS),
         {{ACCESS_DENIED_ACE_TYPE, 0, DELETE, users},
          {ACCESS_ALLOWED_ACE_TYPE, 0, FILE_GENERIC_READ, admins},
          {ACCESS_ALLOWED_ACE_TYPE, 0, FILE_GENERIC_READ, users}}},
        {"revoke removes the trustee",
         SidEntry(admins, 0, REVOKE_ACCESS),
         {{ACCESS_ALLOWED_ACE_TYPE, 0, FILE_GENERIC_READ, users}}},
        {"inheritance flags are kept",
         SidEntry(admins, FILE_ALL_ACCESS, SET_ACCESS, SUB_CONTAINERS_AND_OBJECTS_INHERIT),
         {{ACCESS_ALLOWED_ACE_TYPE, 0, FILE_GENERIC_READ, users},
          {ACCESS_ALLOWED_ACE_TYPE, OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE, FILE_ALL_ACCESS,
           admins}}},
    };
    for (Case& c : cases) {
        PACL changed = nullptr;
        ASSERT_EQ(SetEntriesInAclW(1, &c.change, base, &changed), static_cast<DWORD>(ERROR_SUCCESS))
            << c.what;
        EXPECT_EQ(ReadAcl(changed), c.expected) << c.what;
        LocalFree(changed);
    }
    LocalFree(base);
}

TEST(AclTest, TrusteesByNameAndTheirErrors) {
    EXPLICIT_ACCESS_W entry = {};
    entry.grfAccessPermissions = FILE_GENERIC_READ;
    entry.grfAccessMode = SET_ACCESS;
    entry.Trustee.TrusteeForm = TRUSTEE_IS_NAME;
    struct Case {
        const wchar_t* name;
        DWORD result;
        std::vector<BYTE> sid;
    } cases[] = {
        {L"BUILTIN\\Administrators", ERROR_SUCCESS, AdministratorsSid()},
        {L"system", ERROR_SUCCESS, SystemSid()},
        {L"CURRENT_USER", ERROR_SUCCESS, SystemSid()}, // every process runs as LocalSystem
        {L"NoSuchAccount", ERROR_NONE_MAPPED, {}},
    };
    for (const Case& c : cases) {
        entry.Trustee.ptstrName = const_cast<LPWSTR>(c.name);
        PACL acl = nullptr;
        ASSERT_EQ(SetEntriesInAclW(1, &entry, nullptr, &acl), c.result);
        if (c.result == ERROR_SUCCESS) {
            ASSERT_EQ(acl->AceCount, 1);
            EXPECT_EQ(ReadAcl(acl)[0].sid, c.sid);
        } else {
            EXPECT_EQ(acl, nullptr);
        }
        LocalFree(acl);
    }
    std::vector<BYTE> badSid = {1, 16, 0, 0, 0, 0, 0, 5}; // more than 15 sub-authorities
    EXPLICIT_ACCESS_W bad = SidEntry(badSid, FILE_GENERIC_READ, SET_ACCESS);
    PACL acl = nullptr;
    EXPECT_EQ(SetEntriesInAclW(1, &bad, nullptr, &acl), static_cast<DWORD>(ERROR_INVALID_SID));
    EXPECT_EQ(SetEntriesInAclW(1, nullptr, nullptr, &acl),
              static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST(AclTest, ExplicitEntriesSkipInheritedOnes) {
    // A list as Windows leaves it on a file: one explicit denial, one explicit grant, one
    // inherited grant.
    std::vector<BYTE> admins = AdministratorsSid(), users = UsersSid(), system = SystemSid();
    auto ace = [](BYTE type, BYTE flags, DWORD mask, const std::vector<BYTE>& sid) {
        std::vector<BYTE> bytes = {type, flags, static_cast<BYTE>(8 + sid.size()), 0};
        bytes.insert(bytes.end(), reinterpret_cast<const BYTE*>(&mask),
                     reinterpret_cast<const BYTE*>(&mask) + 4);
        bytes.insert(bytes.end(), sid.begin(), sid.end());
        return bytes;
    };
    std::vector<BYTE> body;
    for (const auto& part :
         {ace(ACCESS_DENIED_ACE_TYPE, 0, DELETE, users),
          ace(ACCESS_ALLOWED_ACE_TYPE, CONTAINER_INHERIT_ACE, FILE_ALL_ACCESS, admins),
          ace(ACCESS_ALLOWED_ACE_TYPE, INHERITED_ACE, FILE_ALL_ACCESS, system)}) {
        body.insert(body.end(), part.begin(), part.end());
    }
    std::vector<BYTE> list = {ACL_REVISION, 0, static_cast<BYTE>(8 + body.size()), 0, 3, 0, 0, 0};
    list.insert(list.end(), body.begin(), body.end());

    ULONG count = 0;
    PEXPLICIT_ACCESS_W entries = nullptr;
    ASSERT_EQ(GetExplicitEntriesFromAclW(reinterpret_cast<PACL>(list.data()), &count, &entries),
              static_cast<DWORD>(ERROR_SUCCESS));
    ASSERT_EQ(count, 2u);
    EXPECT_EQ(entries[0].grfAccessMode, DENY_ACCESS);
    EXPECT_EQ(entries[0].grfAccessPermissions, static_cast<DWORD>(DELETE));
    EXPECT_EQ(Bytes(entries[0].Trustee.ptstrName, users.size()), users);
    EXPECT_EQ(entries[1].grfAccessMode, GRANT_ACCESS);
    EXPECT_EQ(entries[1].grfInheritance, static_cast<DWORD>(SUB_CONTAINERS_ONLY_INHERIT));
    EXPECT_EQ(Bytes(entries[1].Trustee.ptstrName, admins.size()), admins);
    LocalFree(entries);

    // A list whose size field runs past its entries is refused, not read.
    list[2] = 12;
    EXPECT_EQ(GetExplicitEntriesFromAclW(reinterpret_cast<PACL>(list.data()), &count, &entries),
              static_cast<DWORD>(ERROR_INVALID_ACL));
}

TEST(SecurityDescriptorTest, InitializeAndSetDacl) {
    SECURITY_DESCRIPTOR descriptor;
    std::memset(&descriptor, 0xAB, sizeof descriptor);
    SetLastError(kUnsetError);
    EXPECT_FALSE(InitializeSecurityDescriptor(&descriptor, 2));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_UNKNOWN_REVISION));
    ASSERT_TRUE(InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION));
    EXPECT_EQ(descriptor.Revision, SECURITY_DESCRIPTOR_REVISION);
    EXPECT_EQ(descriptor.Control, 0);
    EXPECT_EQ(descriptor.Owner, nullptr);
    EXPECT_EQ(descriptor.Dacl, nullptr);
    EXPECT_EQ(SECURITY_DESCRIPTOR_MIN_LENGTH, 40u);

    ACL acl = {ACL_REVISION, 0, sizeof(ACL), 0, 0};
    ASSERT_TRUE(SetSecurityDescriptorDacl(&descriptor, TRUE, &acl, FALSE));
    EXPECT_EQ(descriptor.Control, SE_DACL_PRESENT);
    EXPECT_EQ(descriptor.Dacl, &acl);
    ASSERT_TRUE(SetSecurityDescriptorDacl(&descriptor, TRUE, &acl, TRUE));
    EXPECT_EQ(descriptor.Control, SE_DACL_PRESENT | SE_DACL_DEFAULTED);
    ASSERT_TRUE(SetSecurityDescriptorDacl(&descriptor, FALSE, &acl, TRUE));
    EXPECT_EQ(descriptor.Control, 0);
    EXPECT_EQ(descriptor.Dacl, nullptr);

    descriptor.Control = SE_SELF_RELATIVE;
    SetLastError(kUnsetError);
    EXPECT_FALSE(SetSecurityDescriptorDacl(&descriptor, TRUE, &acl, FALSE));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_SECURITY_DESCR));
}

class NamedSecurityTest : public zktest::FileTest {};

TEST_F(NamedSecurityTest, ADirectoryKeepsTheDescriptorItWasCreatedWith) {
    zktest::BuiltDescriptor protectedList({AdministratorsSid(), SystemSid()}, FILE_ALL_ACCESS);
    ASSERT_TRUE(CreateDirectoryA(Win("Protected").c_str(), protectedList.attributes()));
    std::vector<Entry> expected = {{AdministratorsSid(), FILE_ALL_ACCESS, GRANT_ACCESS, 0},
                                   {SystemSid(), FILE_ALL_ACCESS, GRANT_ACCESS, 0}};
    EXPECT_EQ(ExplicitEntries(Win("Protected")), expected);
    // The names are matched ignoring case, as on C:.
    EXPECT_EQ(ExplicitEntries(Win("PROTECTED")), expected);
}

TEST_F(NamedSecurityTest, GenericRightsAreStoredAsFileRights) {
    zktest::BuiltDescriptor generic({UsersSid()}, GENERIC_READ | GENERIC_WRITE);
    HANDLE file = Open("generic.txt", GENERIC_WRITE, 0, CREATE_NEW, generic.attributes());
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    CloseHandle(file);
    std::vector<Entry> expected = {
        {UsersSid(), FILE_GENERIC_READ | FILE_GENERIC_WRITE, GRANT_ACCESS, 0}};
    EXPECT_EQ(ExplicitEntries(Win("generic.txt")), expected);
}

TEST_F(NamedSecurityTest, UnmarkedFilesAndLinksHaveOnlyInheritedEntries) {
    PutHostFile("plain.txt");
    ASSERT_TRUE(CreateDirectoryA(Win("Folder").c_str(), nullptr));
    ASSERT_TRUE(CreateSymbolicLinkA(Win("link").c_str(), Win("Folder").c_str(),
                                    SYMBOLIC_LINK_FLAG_DIRECTORY));
    for (const char* path : {"plain.txt", "Folder", "link"}) {
        PACL dacl = nullptr;
        PSECURITY_DESCRIPTOR descriptor = nullptr;
        ASSERT_EQ(GetNamedSecurityInfoA(Win(path).c_str(), SE_FILE_OBJECT,
                                        DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl, nullptr,
                                        &descriptor),
                  static_cast<DWORD>(ERROR_SUCCESS))
            << path;
        ASSERT_NE(dacl, nullptr) << path;
        EXPECT_GT(dacl->AceCount, 0) << path;
        EXPECT_TRUE(IsValidSecurityDescriptor(descriptor)) << path;
        LocalFree(descriptor);
        EXPECT_TRUE(ExplicitEntries(Win(path)).empty()) << path;
    }
}

TEST_F(NamedSecurityTest, ReportsMissingObjectsAndBadArguments) {
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    struct Case {
        std::string path;
        SE_OBJECT_TYPE type;
        DWORD expected;
    } cases[] = {
        {Win("missing.txt"), SE_FILE_OBJECT, ERROR_FILE_NOT_FOUND},
        {Win("NoFolder\\missing.txt"), SE_FILE_OBJECT, ERROR_PATH_NOT_FOUND},
        {Win("Windows"), SE_REGISTRY_KEY, ERROR_INVALID_PARAMETER},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(GetNamedSecurityInfoA(c.path.c_str(), c.type, DACL_SECURITY_INFORMATION, nullptr,
                                        nullptr, &dacl, nullptr, &descriptor),
                  c.expected)
            << c.path;
    }
    EXPECT_EQ(GetNamedSecurityInfoA(Win("Windows").c_str(), SE_FILE_OBJECT,
                                    DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl, nullptr,
                                    nullptr),
              static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST_F(NamedSecurityTest, ADescriptorThatAdmitsNobodyHereHidesItself) {
    // Owned by Users and granting only Users: LocalSystem may not even read the list.
    std::vector<BYTE> users = UsersSid();
    zktest::BuiltDescriptor foreign({UsersSid()}, FILE_ALL_ACCESS, &users);
    ASSERT_TRUE(CreateDirectoryA(Win("Foreign").c_str(), foreign.attributes()));
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    EXPECT_EQ(GetNamedSecurityInfoA(Win("Foreign").c_str(), SE_FILE_OBJECT,
                                    DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl, nullptr,
                                    &descriptor),
              static_cast<DWORD>(ERROR_ACCESS_DENIED));
}

} // namespace
