// CreateFileA's dispositions and last errors, reading and writing, the read-only attribute, the
// stored descriptor, share modes between handles, and DeleteFileA's answers.
#include <cctype>
#include <string>

#include <gtest/gtest.h>

#include <shlwapi.h>
#include <windows.h>

#include "tests/platform/files/FileTestSupport.h"

namespace {

using zktest::kUnsetError;

class FileCreateTest : public zktest::FileTest {
protected:
    std::string Read(HANDLE file) {
        char buffer[64];
        DWORD count = 0;
        EXPECT_TRUE(ReadFile(file, buffer, sizeof buffer, &count, nullptr));
        return std::string(buffer, count);
    }
};

TEST_F(FileCreateTest, DispositionsOnMissingAndExistingFiles) {
    struct Case {
        const char* what;
        bool exists;
        DWORD disposition;
        DWORD error; // last error after the call
        bool opened;
        std::string contentAfter; // of the file, "" when it does not exist afterwards
    } cases[] = {
        {"create new, missing", false, CREATE_NEW, ERROR_SUCCESS, true, ""},
        {"create new, existing", true, CREATE_NEW, ERROR_FILE_EXISTS, false, "old"},
        {"create always, missing", false, CREATE_ALWAYS, ERROR_SUCCESS, true, ""},
        {"create always, existing", true, CREATE_ALWAYS, ERROR_ALREADY_EXISTS, true, ""},
        {"open existing, missing", false, OPEN_EXISTING, ERROR_FILE_NOT_FOUND, false, ""},
        {"open existing, existing", true, OPEN_EXISTING, ERROR_SUCCESS, true, "old"},
        {"open always, missing", false, OPEN_ALWAYS, ERROR_SUCCESS, true, ""},
        {"open always, existing", true, OPEN_ALWAYS, ERROR_ALREADY_EXISTS, true, "old"},
        {"truncate existing, missing", false, TRUNCATE_EXISTING, ERROR_FILE_NOT_FOUND, false, ""},
        {"truncate existing, existing", true, TRUNCATE_EXISTING, ERROR_SUCCESS, true, ""},
    };
    int n = 0;
    for (const Case& c : cases) {
        std::string name = "case" + std::to_string(n++) + ".txt";
        if (c.exists) {
            PutHostFile(name, "old");
        }
        SetLastError(kUnsetError);
        HANDLE file = Open(name, GENERIC_READ | GENERIC_WRITE, 0, c.disposition);
        EXPECT_EQ(GetLastError(), c.error) << c.what;
        EXPECT_EQ(file != INVALID_HANDLE_VALUE, c.opened) << c.what;
        if (file != INVALID_HANDLE_VALUE) {
            EXPECT_EQ(Read(file), c.contentAfter) << c.what;
            EXPECT_TRUE(CloseHandle(file));
        }
        EXPECT_EQ(std::filesystem::exists(Host(name)), c.exists || c.opened) << c.what;
    }
}

TEST_F(FileCreateTest, CreateNewMatchesExistingNamesIgnoringCase) {
    PutHostFile("a.txt", "keep");
    for (const char* name : {"A.TXT", "a.TXT", "A.txt"}) {
        SetLastError(kUnsetError);
        EXPECT_EQ(Open(name, GENERIC_WRITE, 0, CREATE_NEW), INVALID_HANDLE_VALUE) << name;
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_EXISTS)) << name;
    }
    // Nothing was made beside it, and it kept its content.
    int sameName = 0;
    for (const auto& entry : std::filesystem::directory_iterator(Host(""))) {
        std::string name = entry.path().filename().string();
        for (char& ch : name) {
            ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        }
        sameName += name == "a.txt";
    }
    EXPECT_EQ(sameName, 1);
    HANDLE file = Open("a.txt", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    EXPECT_EQ(Read(file), "keep");
    CloseHandle(file);
}

TEST_F(FileCreateTest, MissingFolderIsPathNotFound) {
    for (DWORD disposition : {CREATE_NEW, OPEN_EXISTING, OPEN_ALWAYS}) {
        SetLastError(kUnsetError);
        EXPECT_EQ(Open("NoSuchFolder\\file.txt", GENERIC_READ, 0, disposition),
                  INVALID_HANDLE_VALUE);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND)) << disposition;
    }
}

TEST_F(FileCreateTest, WriteReadAndSizeThroughHandles) {
    HANDLE file = Open("data.bin", GENERIC_WRITE, 0, CREATE_NEW);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    const std::string text = "hello, machine";
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr));
    EXPECT_EQ(written, text.size());
    LARGE_INTEGER size = {};
    ASSERT_TRUE(GetFileSizeEx(file, &size));
    EXPECT_EQ(size.QuadPart, static_cast<LONGLONG>(text.size()));
    // A handle opened for writing only cannot read.
    char buffer[4];
    DWORD count = 7;
    SetLastError(kUnsetError);
    EXPECT_FALSE(ReadFile(file, buffer, sizeof buffer, &count, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_EQ(count, 0u);
    ASSERT_TRUE(CloseHandle(file));

    file = Open("DATA.BIN", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    EXPECT_EQ(Read(file), text);
    EXPECT_EQ(Read(file), ""); // at the end: success with nothing read
    SetLastError(kUnsetError);
    EXPECT_FALSE(WriteFile(file, "x", 1, &written, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    ASSERT_TRUE(CloseHandle(file));
}

TEST_F(FileCreateTest, ClosedAndUnknownHandlesAreInvalid) {
    HANDLE file = Open("once.txt", GENERIC_WRITE, 0, CREATE_NEW);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    ASSERT_TRUE(CloseHandle(file));
    for (HANDLE handle : {file, static_cast<HANDLE>(nullptr), reinterpret_cast<HANDLE>(0x7777)}) {
        SetLastError(kUnsetError);
        EXPECT_FALSE(CloseHandle(handle));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
        DWORD written = 0;
        SetLastError(kUnsetError);
        EXPECT_FALSE(WriteFile(handle, "x", 1, &written, nullptr));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    }
}

TEST_F(FileCreateTest, ReadOnlyFilesCanBeReadButNotWrittenOrDeleted) {
    PutHostFile("ro.txt", "fixed");
    ASSERT_TRUE(SetFileAttributesA(Win("ro.txt").c_str(), FILE_ATTRIBUTE_READONLY));
    EXPECT_EQ(GetFileAttributesA(Win("ro.txt").c_str()),
              static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
    for (DWORD disposition : {OPEN_EXISTING, CREATE_ALWAYS, TRUNCATE_EXISTING}) {
        SetLastError(kUnsetError);
        EXPECT_EQ(Open("ro.txt", GENERIC_WRITE, 0, disposition), INVALID_HANDLE_VALUE);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED)) << disposition;
    }
    SetLastError(kUnsetError);
    EXPECT_FALSE(DeleteFileA(Win("ro.txt").c_str()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));

    HANDLE file = Open("ro.txt", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    EXPECT_EQ(Read(file), "fixed");
    CloseHandle(file);

    // FILE_ATTRIBUTE_NORMAL clears it again.
    ASSERT_TRUE(SetFileAttributesA(Win("ro.txt").c_str(), FILE_ATTRIBUTE_NORMAL));
    EXPECT_EQ(GetFileAttributesA(Win("ro.txt").c_str()), static_cast<DWORD>(FILE_ATTRIBUTE_NORMAL));
    EXPECT_TRUE(DeleteFileA(Win("ro.txt").c_str()));
}

TEST_F(FileCreateTest, AStoredDescriptorDecidesWhatTheProcessMayDo) {
    // Created granting only Users: LocalSystem (this process) is not among them.
    zktest::BuiltDescriptor usersOnly({zktest::UsersSid()}, FILE_ALL_ACCESS);
    HANDLE file = Open("foreign.txt", GENERIC_WRITE, 0, CREATE_NEW, usersOnly.attributes());
    ASSERT_NE(file, INVALID_HANDLE_VALUE) << "the creator gets the handle it asked for";
    DWORD written = 0;
    EXPECT_TRUE(WriteFile(file, "abc", 3, &written, nullptr));
    CloseHandle(file);

    SetLastError(kUnsetError);
    EXPECT_EQ(Open("foreign.txt", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));

    // Deleting needs DELETE on the file or FILE_DELETE_CHILD on its folder, which C:\ grants.
    EXPECT_TRUE(DeleteFileA(Win("foreign.txt").c_str()));

    // In a folder that grants Users only, no file can be created, and one that grants Users
    // only as well cannot be deleted.
    ASSERT_TRUE(CreateDirectoryA(Win("UsersOnly").c_str(), usersOnly.attributes()));
    SetLastError(kUnsetError);
    file = Open("UsersOnly\\inner.txt", GENERIC_WRITE, 0, CREATE_NEW, usersOnly.attributes());
    EXPECT_EQ(file, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    file = Open("inner.txt", GENERIC_WRITE, 0, CREATE_NEW, usersOnly.attributes());
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    CloseHandle(file);
    std::filesystem::rename(Host("inner.txt"), Host("UsersOnly/inner.txt")); // keeps its list
    SetLastError(kUnsetError);
    EXPECT_FALSE(DeleteFileA(Win("UsersOnly\\inner.txt").c_str()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_TRUE(std::filesystem::exists(Host("UsersOnly/inner.txt")));
}

TEST_F(FileCreateTest, AProtectedFileAdmitsLocalSystem) {
    zktest::BuiltDescriptor protectedList({zktest::AdministratorsSid(), zktest::SystemSid()},
                                          FILE_ALL_ACCESS);
    HANDLE file = Open("protected.txt", GENERIC_WRITE, 0, CREATE_NEW, protectedList.attributes());
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    CloseHandle(file);
    file = Open("protected.txt", GENERIC_READ | GENERIC_WRITE, 0, OPEN_EXISTING);
    EXPECT_NE(file, INVALID_HANDLE_VALUE);
    CloseHandle(file);
    EXPECT_TRUE(DeleteFileA(Win("protected.txt").c_str()));
}

TEST_F(FileCreateTest, AMalformedDescriptorCreatesNothing) {
    BYTE garbage[40] = {7}; // revision 7 does not exist
    SECURITY_ATTRIBUTES attributes = {sizeof attributes, garbage, FALSE};
    SetLastError(kUnsetError);
    EXPECT_EQ(Open("never.txt", GENERIC_WRITE, 0, CREATE_NEW, &attributes), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_SECURITY_DESCR));
    EXPECT_FALSE(std::filesystem::exists(Host("never.txt")));
    EXPECT_FALSE(CreateDirectoryA(Win("NeverDir").c_str(), &attributes));
    EXPECT_FALSE(std::filesystem::exists(Host("NeverDir")));
}

class FileShareTest : public zktest::FileTest {};

TEST_F(FileShareTest, ASecondHandleMustFitTheFirstOnesSharing) {
    struct Case {
        DWORD firstAccess, firstShare, secondAccess, secondShare;
        bool secondOpens;
    } cases[] = {
        {GENERIC_READ, FILE_SHARE_READ, GENERIC_READ, FILE_SHARE_READ, true},
        {GENERIC_READ, 0, GENERIC_READ, FILE_SHARE_READ, false},
        {GENERIC_READ, FILE_SHARE_READ, GENERIC_WRITE, FILE_SHARE_READ, false},
        {GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, GENERIC_WRITE, FILE_SHARE_READ, true},
        // The second handle refuses to share writing with a first that writes.
        {GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, GENERIC_READ, FILE_SHARE_READ, false},
        {GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, GENERIC_READ,
         FILE_SHARE_READ | FILE_SHARE_WRITE, true},
        {GENERIC_READ, FILE_SHARE_READ, DELETE, FILE_SHARE_READ, false},
        {GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, DELETE, FILE_SHARE_READ, true},
        // Handles without data access are neither checked nor counted.
        {GENERIC_READ, 0, FILE_READ_ATTRIBUTES, 0, true},
        {FILE_READ_ATTRIBUTES, 0, GENERIC_READ | GENERIC_WRITE, 0, true},
    };
    int n = 0;
    for (const Case& c : cases) {
        std::string name = "share" + std::to_string(n++) + ".txt";
        PutHostFile(name);
        HANDLE first = Open(name, c.firstAccess, c.firstShare, OPEN_EXISTING);
        ASSERT_NE(first, INVALID_HANDLE_VALUE) << name;
        SetLastError(kUnsetError);
        HANDLE second = Open(name, c.secondAccess, c.secondShare, OPEN_EXISTING);
        EXPECT_EQ(second != INVALID_HANDLE_VALUE, c.secondOpens) << name;
        if (second == INVALID_HANDLE_VALUE) {
            EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION)) << name;
        } else {
            CloseHandle(second);
        }
        CloseHandle(first);
        // Once the first handle is closed nothing stands in the way.
        HANDLE again = Open(name, c.secondAccess, c.secondShare, OPEN_EXISTING);
        EXPECT_NE(again, INVALID_HANDLE_VALUE) << name;
        CloseHandle(again);
    }
}

class FileDeleteTest : public zktest::FileTest {};

TEST_F(FileDeleteTest, AnswersForMissingHeldReadOnlyAndPlainFiles) {
    PutHostFile("plain.txt");
    PutHostFile("held.txt");
    PutHostFile("shared.txt");
    PutHostFile("ro.txt");
    ASSERT_TRUE(CreateDirectoryA(Win("Folder").c_str(), nullptr));
    ASSERT_TRUE(SetFileAttributesA(Win("ro.txt").c_str(), FILE_ATTRIBUTE_READONLY));
    HANDLE held = Open("held.txt", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING);
    HANDLE shared = Open("shared.txt", GENERIC_READ,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, OPEN_EXISTING);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    ASSERT_NE(shared, INVALID_HANDLE_VALUE);
    struct Case {
        std::string path;
        DWORD error;
    } cases[] = {
        {"plain.txt", ERROR_SUCCESS},
        {"PLAIN2.txt", ERROR_FILE_NOT_FOUND},
        {"NoFolder\\x.txt", ERROR_PATH_NOT_FOUND},
        {"held.txt", ERROR_SHARING_VIOLATION},
        {"shared.txt", ERROR_SUCCESS},
        {"ro.txt", ERROR_ACCESS_DENIED},
        {"Folder", ERROR_ACCESS_DENIED},
    };
    for (const Case& c : cases) {
        SetLastError(kUnsetError);
        BOOL deleted = DeleteFileA(Win(c.path).c_str());
        EXPECT_EQ(deleted != FALSE, c.error == ERROR_SUCCESS) << c.path;
        if (!deleted) {
            EXPECT_EQ(GetLastError(), c.error) << c.path;
        }
        EXPECT_EQ(PathFileExistsA(Win(c.path).c_str()) != FALSE,
                  c.error != ERROR_SUCCESS && c.error != ERROR_FILE_NOT_FOUND &&
                      c.error != ERROR_PATH_NOT_FOUND)
            << c.path;
    }
    CloseHandle(held);
    CloseHandle(shared);
    EXPECT_TRUE(DeleteFileA(Win("held.txt").c_str()));
}

TEST_F(FileDeleteTest, PathFileExistsSeesFilesFoldersAndLinks) {
    PutHostFile("here.txt");
    ASSERT_TRUE(CreateSymbolicLinkA(Win("dangling").c_str(), Win("gone.txt").c_str(), 0));
    EXPECT_TRUE(PathFileExistsA(Win("here.txt").c_str()));
    EXPECT_TRUE(PathFileExistsA(Win("HERE.TXT").c_str()));
    EXPECT_TRUE(PathFileExistsA("C:\\Windows"));
    EXPECT_TRUE(PathFileExistsA(Win("dangling").c_str())); // the link itself is there
    EXPECT_FALSE(PathFileExistsA(Win("gone.txt").c_str()));
    EXPECT_FALSE(PathFileExistsA(Win("No\\Such\\Thing").c_str()));
    // A link to a file goes with DeleteFileA, as a link.
    EXPECT_TRUE(DeleteFileA(Win("dangling").c_str()));
    EXPECT_FALSE(PathFileExistsA(Win("dangling").c_str()));
}

} // namespace
