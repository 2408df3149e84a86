// The protected download directory and files: their two access entries, the removal of an old
// directory that never leaves it, file deletion with its log levels, and the wide conversion.
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>

#include <gtest/gtest.h>

#include <shlwapi.h>
#include <windows.h>

#include "launcher/ProtectedFiles.h"
#include "launcher/SecurityAttributes.h"
#include "launcher/log/LauncherLog.h"
#include "tests/launcher/files/LauncherFilesTestSupport.h"

namespace {

using zktest::ProtectedEntries;

constexpr const char* kDownloadDir = "C:\\Windows\\Temp\\ZkLauncher";
constexpr const char* kKeptLine =
    "AUDIT: InitDownloadDir : Failed to delete C:\\Windows\\Temp\\ZkLauncher but proceeding ahead";

class ProtectedDirTest : public zktest::LauncherFilesTest {
protected:
    // An old download directory as a previous run could leave it, with a link to a folder
    // outside it that holds something precious.
    void PlantOldDownloadDir(bool withReadOnlyFile) {
        std::filesystem::create_directories(Host("Windows/Temp/ZkLauncher/sub/deeper"));
        std::filesystem::create_directories(Host("Outside/inner"));
        PutHostFile("Outside/precious.txt", "keep");
        PutHostFile("Outside/inner/also.txt", "keep");
        PutHostFile("Windows/Temp/ZkLauncher/Sensor_Setup.msi", "old package");
        PutHostFile("Windows/Temp/ZkLauncher/cfg.ini", "old");
        PutHostFile("Windows/Temp/ZkLauncher/sub/a.txt");
        PutHostFile("Windows/Temp/ZkLauncher/sub/deeper/b.txt");
        ASSERT_TRUE(CreateSymbolicLinkA("C:\\Windows\\Temp\\ZkLauncher\\outside-link",
                                        "C:\\Outside", SYMBOLIC_LINK_FLAG_DIRECTORY));
        if (withReadOnlyFile) {
            PutHostFile("Windows/Temp/ZkLauncher/sub/locked.txt");
            ASSERT_TRUE(SetFileAttributesA("C:\\Windows\\Temp\\ZkLauncher\\sub\\locked.txt",
                                           FILE_ATTRIBUTE_READONLY));
        }
    }

    void ExpectOutsideUntouched() {
        EXPECT_TRUE(std::filesystem::exists(Host("Outside/precious.txt")));
        EXPECT_TRUE(std::filesystem::exists(Host("Outside/inner/also.txt")));
    }
};

TEST_F(ProtectedDirTest, AFreshDownloadDirectoryCarriesExactlyTheTwoEntries) {
    ASSERT_EQ(InitDownloadDir(), static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_STREQ(downloadDir, kDownloadDir);
    EXPECT_TRUE(std::filesystem::is_directory(Host("Windows/Temp/ZkLauncher")));
    EXPECT_EQ(ExplicitEntries(kDownloadDir), ProtectedEntries());
    EXPECT_EQ(LogCount("ERROR:"), 0) << LogText();
}

TEST_F(ProtectedDirTest, AnOldDirectoryIsRemovedWithoutLeavingIt) {
    ASSERT_NO_FATAL_FAILURE(PlantOldDownloadDir(false));
    ASSERT_EQ(InitDownloadDir(), static_cast<DWORD>(ERROR_SUCCESS));
    // A fresh, empty directory with the two entries.
    EXPECT_TRUE(std::filesystem::is_empty(Host("Windows/Temp/ZkLauncher")));
    EXPECT_EQ(ExplicitEntries(kDownloadDir), ProtectedEntries());
    ExpectOutsideUntouched();
    EXPECT_EQ(LogCount(kKeptLine), 0) << LogText();
}

TEST_F(ProtectedDirTest, AReadOnlyFileKeepsTheOldDirectory) {
    ASSERT_NO_FATAL_FAILURE(PlantOldDownloadDir(true));
    ASSERT_EQ(InitDownloadDir(), static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_EQ(LogCount(kKeptLine), 1) << LogText();
    // What could go, went; the read-only file and the folders holding it stayed.
    const std::filesystem::path old = Host("Windows/Temp/ZkLauncher");
    EXPECT_TRUE(std::filesystem::exists(old / "sub/locked.txt"));
    EXPECT_FALSE(std::filesystem::exists(old / "sub/a.txt"));
    EXPECT_FALSE(std::filesystem::exists(old / "sub/deeper"));
    EXPECT_FALSE(std::filesystem::exists(old / "Sensor_Setup.msi"));
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(old / "outside-link")));
    ExpectOutsideUntouched();
    // The existing directory is reused as it is, with its own (default) list.
    EXPECT_TRUE(ExplicitEntries(kDownloadDir).empty());
    EXPECT_FALSE(RemoveDirectoryTree(kDownloadDir));
}

TEST_F(ProtectedDirTest, ALinkPlantedAsTheDirectoryItselfIsRemovedAsALink) {
    std::filesystem::create_directories(Host("Outside"));
    PutHostFile("Outside/precious.txt", "keep");
    ASSERT_TRUE(CreateSymbolicLinkA(kDownloadDir, "C:\\Outside", SYMBOLIC_LINK_FLAG_DIRECTORY));
    ASSERT_EQ(InitDownloadDir(), static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_TRUE(std::filesystem::exists(Host("Outside/precious.txt")));
    EXPECT_FALSE(std::filesystem::is_symlink(Host("Windows/Temp/ZkLauncher")));
    EXPECT_EQ(ExplicitEntries(kDownloadDir), ProtectedEntries());
}

TEST_F(ProtectedDirTest, AnExistingNonDirectoryIsNotAcceptedAsTheDirectory) {
    // A file of that name that cannot be removed: the directory cannot be made, and the file is
    // never taken for it.
    PutHostFile("Windows/Temp/ZkLauncher", "not a folder");
    ASSERT_TRUE(SetFileAttributesA(kDownloadDir, FILE_ATTRIBUTE_READONLY));
    EXPECT_EQ(InitDownloadDir(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    EXPECT_EQ(LogCount("ERROR: CreateDirWithACL : Failed to create download dir "
                       "C:\\Windows\\Temp\\ZkLauncher"),
              1)
        << LogText();
    EXPECT_EQ(
        LogCount("ERROR: InitDownloadDir : Failed to create dir with security attributes 183"), 1)
        << LogText();
}

TEST_F(ProtectedDirTest, RemovingAMissingOrEmptyPathAnswersAsWritten) {
    EXPECT_FALSE(RemoveDirectoryTree(""));
    // A missing directory whose parent exists is "file not found" on Windows: not success.
    EXPECT_FALSE(RemoveDirectoryTree("C:\\Windows\\Temp\\Missing"));
    // A missing parent is "path not found", which counts as removed.
    EXPECT_TRUE(RemoveDirectoryTree("C:\\No\\Such\\Folder"));
}

class ProtectedFileTest : public zktest::LauncherFilesTest {
protected:
    void SetUp() override {
        zktest::LauncherFilesTest::SetUp();
        ASSERT_EQ(InitDownloadDir(), static_cast<DWORD>(ERROR_SUCCESS));
    }
    std::string InDownloadDir(const char* name) { return std::string(downloadDir) + "\\" + name; }
};

TEST_F(ProtectedFileTest, ANewFileCarriesTheTwoEntriesAndIsNotShared) {
    const std::string path = InDownloadDir("Sensor_Setup.msi");
    DWORD status = 0xdeadbeef;
    HANDLE file = CreateFileWithACL(path.c_str(), GENERIC_WRITE, &status);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    EXPECT_EQ(status, static_cast<DWORD>(ERROR_SUCCESS));
    // Share mode 0: no other handle while the launcher holds it.
    HANDLE other = CreateFileA(path.c_str(), GENERIC_WRITE,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    EXPECT_EQ(other, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    ASSERT_TRUE(CloseHandle(file));
    // The list names the rights the file was asked for, GENERIC_WRITE as the file rights it
    // stands for.
    std::vector<zktest::AccessEntry> expected = ProtectedEntries();
    for (zktest::AccessEntry& entry : expected) {
        entry.mask = FILE_GENERIC_WRITE;
    }
    EXPECT_EQ(ExplicitEntries(path), expected);

    const std::string full = InDownloadDir("cfg.ini");
    file = CreateFileWithACL(full.c_str(), FILE_ALL_ACCESS, &status);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    CloseHandle(file);
    EXPECT_EQ(ExplicitEntries(full), ProtectedEntries());
}

TEST_F(ProtectedFileTest, AnExistingFileIsRefusedIgnoringCase) {
    PutHostFile("Windows/Temp/ZkLauncher/Sensor_Setup.msi", "old");
    for (const char* name : {"Sensor_Setup.msi", "SENSOR_SETUP.MSI"}) {
        const std::string path = InDownloadDir(name);
        DWORD status = 0xdeadbeef;
        EXPECT_EQ(CreateFileWithACL(path.c_str(), GENERIC_WRITE, &status), INVALID_HANDLE_VALUE);
        EXPECT_EQ(status, static_cast<DWORD>(ERROR_OPEN_FAILED)) << name;
        EXPECT_EQ(LogCount("ERROR: CreateFileWithACL : Failed to open file. Path: " + path +
                           ", Error: 80"),
                  1)
            << LogText();
    }
}

TEST_F(ProtectedFileTest, DeletionResultsAndTheirLogLevels) {
    const std::string missing = InDownloadDir("missing.msi");
    const std::string held = InDownloadDir("held.msi");
    const std::string readOnly = InDownloadDir("readonly.msi");
    const std::string plain = InDownloadDir("plain.msi");
    for (const std::string* path : {&held, &readOnly, &plain}) {
        DWORD status = 0;
        HANDLE file = CreateFileWithACL(path->c_str(), FILE_ALL_ACCESS, &status);
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        CloseHandle(file);
    }
    ASSERT_TRUE(SetFileAttributesA(readOnly.c_str(), FILE_ATTRIBUTE_READONLY));
    HANDLE holder = CreateFileA(held.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);

    struct Case {
        const std::string& path;
        DWORD result;
        const char* level; // the line's level word, or null when nothing is logged
    } cases[] = {
        {missing, ERROR_FILE_NOT_FOUND, "DEBUG"},
        {held, ERROR_SHARING_VIOLATION, "DEBUG"},
        {readOnly, ERROR_ACCESS_DENIED, "ERROR"},
        {plain, ERROR_SUCCESS, nullptr},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DeleteFileUtil(c.path.c_str()), c.result) << c.path;
        const std::string message = ": DeleteFileUtil : File deletion failed for '" + c.path +
                                    "' , error " + std::to_string(c.result);
        if (c.level != nullptr) {
            EXPECT_EQ(LogCount(std::string(c.level) + message), 1) << LogText();
        } else {
            EXPECT_EQ(LogCount("File deletion failed for '" + c.path), 0) << LogText();
        }
    }
    EXPECT_EQ(DeleteFileUtil(nullptr), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    CloseHandle(holder);

    // At the launcher's default threshold (AUDIT and ERROR) only the denial is recorded.
    LogSetThreshold(GetLauncherLog(), AUDIT | ERROR);
    const int before = LogCount("File deletion failed");
    EXPECT_EQ(DeleteFileUtil(missing.c_str()), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(DeleteFileUtil(readOnly.c_str()), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_EQ(LogCount("File deletion failed"), before + 1) << LogText();
}

class SecurityAttributesTest : public zktest::LauncherFilesTest {};

TEST_F(SecurityAttributesTest, ARecordThatIsNotOfTwoEntriesIsRefused) {
    EXPECT_EQ(_GetSecAttr(nullptr), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    SecAttr* secAttr = _NewSecAttr(FILE_ALL_ACCESS);
    ASSERT_NE(secAttr, nullptr);
    EXPECT_EQ(secAttr->entryCount, 2u);
    secAttr->entryCount = 3;
    EXPECT_EQ(_GetSecAttr(secAttr), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(secAttr->adminsSid, nullptr) << "nothing is built for a refused record";
    _FreeSecAttr(secAttr);
    EXPECT_EQ(LogCount("ERROR: _GetSecAttr : Failed to create security attributes."), 2)
        << LogText();
}

TEST_F(SecurityAttributesTest, TheAttributesPointAtAnAbsoluteDescriptorWithTheList) {
    SecAttr* secAttr = _NewSecAttr(FILE_ALL_ACCESS);
    ASSERT_NE(secAttr, nullptr);
    ASSERT_EQ(_GetSecAttr(secAttr), static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_EQ(secAttr->attributes.nLength, 24u);
    EXPECT_EQ(secAttr->attributes.lpSecurityDescriptor, secAttr->securityDescriptor);
    EXPECT_EQ(secAttr->attributes.bInheritHandle, FALSE);
    const SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
    EXPECT_EQ(std::memcmp(&secAttr->ntAuthority, &nt, sizeof nt), 0);
    BOOL present = FALSE, defaulted = TRUE;
    PACL acl = nullptr;
    ASSERT_TRUE(GetSecurityDescriptorDacl(secAttr->securityDescriptor, &present, &acl, &defaulted));
    EXPECT_TRUE(present);
    EXPECT_FALSE(defaulted);
    EXPECT_EQ(acl, secAttr->acl);
    for (int i = 0; i < 2; ++i) {
        const EXPLICIT_ACCESS_W& entry = secAttr->explicitAccess[i];
        EXPECT_EQ(entry.grfAccessMode, SET_ACCESS);
        EXPECT_EQ(entry.Trustee.TrusteeType, TRUSTEE_IS_GROUP);
        EXPECT_EQ(entry.Trustee.ptstrName, i == 0 ? secAttr->adminsSid : secAttr->systemSid);
    }
    _FreeSecAttr(secAttr);
}

TEST(AnsiToWideTest, ConvertsWithTheTerminatingNul) {
    struct Case {
        const char* text;
        std::wstring expected;
    } cases[] = {
        {"abc", L"abc"},
        {"", L""},
        {"C:\\Windows\\Temp\\ZkLauncher\\Sensor_Setup.msi",
         L"C:\\Windows\\Temp\\ZkLauncher\\Sensor_Setup.msi"},
        {"caf\xc3\xa9", L"caf\u00e9"}, // the ANSI code page is UTF-8 here
    };
    for (const Case& c : cases) {
        WCHAR* wide = AnsiToWide(c.text);
        ASSERT_NE(wide, nullptr) << c.text;
        EXPECT_EQ(std::wcslen(wide), c.expected.size()) << c.text;
        EXPECT_EQ(std::wmemcmp(wide, c.expected.c_str(), c.expected.size() + 1), 0) << c.text;
        std::free(wide);
    }
    EXPECT_EQ(AnsiToWide(nullptr), nullptr);
}

} // namespace
