// CreateDirectoryA, RemoveDirectoryA and the directory search: Windows' answers, links removed
// and reported as links, never followed.
#include <algorithm>
#include <map>
#include <string>

#include <gtest/gtest.h>

#include <shlwapi.h>
#include <windows.h>

#include "tests/platform/files/FileTestSupport.h"

namespace {

using zktest::kUnsetError;

class DirectoryTest : public zktest::FileTest {};

TEST_F(DirectoryTest, CreateAnswersForNewExistingAndUnreachableFolders) {
    PutHostFile("file.txt");
    struct Case {
        const char* path;
        DWORD error;
    } cases[] = {
        {"New", ERROR_SUCCESS},
        {"NEW", ERROR_ALREADY_EXISTS},
        {"file.txt", ERROR_ALREADY_EXISTS},
        {"Missing\\Child", ERROR_PATH_NOT_FOUND},
        {"file.txt\\Child", ERROR_PATH_NOT_FOUND},
    };
    for (const Case& c : cases) {
        SetLastError(kUnsetError);
        BOOL created = CreateDirectoryA(Win(c.path).c_str(), nullptr);
        EXPECT_EQ(created != FALSE, c.error == ERROR_SUCCESS) << c.path;
        if (!created) {
            EXPECT_EQ(GetLastError(), c.error) << c.path;
        }
    }
    EXPECT_TRUE(std::filesystem::is_directory(Host("New")));
    SetLastError(kUnsetError);
    EXPECT_FALSE(CreateDirectoryA("Z:\\tmp\\zk-never-made", nullptr)); // Z: is read-only
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
}

TEST_F(DirectoryTest, RemoveAnswers) {
    ASSERT_TRUE(CreateDirectoryA(Win("Empty").c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryA(Win("Full").c_str(), nullptr));
    PutHostFile("Full/inside.txt");
    PutHostFile("file.txt");
    ASSERT_TRUE(CreateDirectoryA(Win("Locked").c_str(), nullptr));
    ASSERT_TRUE(SetFileAttributesA(Win("Locked").c_str(), FILE_ATTRIBUTE_READONLY));
    struct Case {
        const char* path;
        DWORD error;
    } cases[] = {
        {"EMPTY", ERROR_SUCCESS},
        {"Empty", ERROR_FILE_NOT_FOUND},
        {"NoFolder\\Child", ERROR_PATH_NOT_FOUND},
        {"Full", ERROR_DIR_NOT_EMPTY},
        {"file.txt", ERROR_DIRECTORY},
        {"Locked", ERROR_ACCESS_DENIED},
    };
    for (const Case& c : cases) {
        SetLastError(kUnsetError);
        BOOL removed = RemoveDirectoryA(Win(c.path).c_str());
        EXPECT_EQ(removed != FALSE, c.error == ERROR_SUCCESS) << c.path;
        if (!removed) {
            EXPECT_EQ(GetLastError(), c.error) << c.path;
        }
    }
    EXPECT_TRUE(std::filesystem::exists(Host("Full/inside.txt")));
    EXPECT_TRUE(std::filesystem::exists(Host("Locked")));
}

TEST_F(DirectoryTest, ADirectoryLinkIsRemovedAsALink) {
    ASSERT_TRUE(CreateDirectoryA(Win("Outside").c_str(), nullptr));
    PutHostFile("Outside/precious.txt", "keep me");
    ASSERT_TRUE(CreateDirectoryA(Win("Tree").c_str(), nullptr));
    ASSERT_TRUE(CreateSymbolicLinkA(Win("Tree\\link").c_str(), Win("Outside").c_str(),
                                    SYMBOLIC_LINK_FLAG_DIRECTORY));
    // The link leads to the folder (Windows follows a link inside a path)...
    EXPECT_TRUE(PathFileExistsA(Win("Tree\\link\\precious.txt").c_str()));
    // ...but is a reparse point itself, and DeleteFileA does not take a folder link.
    DWORD attributes = GetFileAttributesA(Win("Tree\\link").c_str());
    EXPECT_EQ(attributes,
              static_cast<DWORD>(FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY));
    SetLastError(kUnsetError);
    EXPECT_FALSE(DeleteFileA(Win("Tree\\link").c_str()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));

    ASSERT_TRUE(RemoveDirectoryA(Win("Tree\\link").c_str()));
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(Host("Tree/link"))));
    EXPECT_TRUE(std::filesystem::exists(Host("Outside/precious.txt")));
    EXPECT_TRUE(RemoveDirectoryA(Win("Tree").c_str()));
}

class FindFileTest : public zktest::FileTest {
protected:
    // name -> (attributes, reserved0, size) of every entry the search reports.
    struct Found {
        DWORD attributes;
        DWORD tag;
        ULONGLONG size;
        bool operator==(const Found&) const = default;
    };
    std::map<std::string, Found> Search(const std::string& pattern, DWORD* error) {
        std::map<std::string, Found> found;
        WIN32_FIND_DATAA data;
        SetLastError(kUnsetError);
        HANDLE search = FindFirstFileA(pattern.c_str(), &data);
        if (search == INVALID_HANDLE_VALUE) {
            *error = GetLastError();
            return found;
        }
        do {
            found[data.cFileName] = {data.dwFileAttributes, data.dwReserved0,
                                     (ULONGLONG(data.nFileSizeHigh) << 32) | data.nFileSizeLow};
        } while (FindNextFileA(search, &data));
        *error = GetLastError();
        EXPECT_TRUE(FindClose(search));
        return found;
    }
};

TEST_F(FindFileTest, ReportsEntriesWithTheirAttributesAndLinksAsReparsePoints) {
    ASSERT_TRUE(CreateDirectoryA(Win("Dir").c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryA(Win("Dir\\Sub").c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryA(Win("Elsewhere").c_str(), nullptr));
    PutHostFile("Elsewhere/not-listed.txt");
    PutHostFile("Dir/five.txt", "12345");
    PutHostFile("Dir/ro.txt", "");
    ASSERT_TRUE(SetFileAttributesA(Win("Dir\\ro.txt").c_str(), FILE_ATTRIBUTE_READONLY));
    ASSERT_TRUE(CreateSymbolicLinkA(Win("Dir\\dirlink").c_str(), Win("Elsewhere").c_str(),
                                    SYMBOLIC_LINK_FLAG_DIRECTORY));
    ASSERT_TRUE(CreateSymbolicLinkA(Win("Dir\\filelink").c_str(), Win("Dir\\five.txt").c_str(), 0));

    DWORD error = 0;
    std::map<std::string, Found> found = Search(Win("Dir\\*"), &error);
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_NO_MORE_FILES));
    const DWORD link = FILE_ATTRIBUTE_REPARSE_POINT;
    std::map<std::string, Found> expected = {
        {".", {FILE_ATTRIBUTE_DIRECTORY, 0, 0}},
        {"..", {FILE_ATTRIBUTE_DIRECTORY, 0, 0}},
        {"Sub", {FILE_ATTRIBUTE_DIRECTORY, 0, 0}},
        {"five.txt", {FILE_ATTRIBUTE_ARCHIVE, 0, 5}},
        {"ro.txt", {FILE_ATTRIBUTE_READONLY, 0, 0}},
        {"dirlink", {link | FILE_ATTRIBUTE_DIRECTORY, IO_REPARSE_TAG_SYMLINK, 0}},
        {"filelink", {link, IO_REPARSE_TAG_SYMLINK, 0}},
    };
    EXPECT_EQ(found, expected);
}

TEST_F(FindFileTest, PatternsMatchIgnoringCase) {
    ASSERT_TRUE(CreateDirectoryA(Win("Dir").c_str(), nullptr));
    for (const char* name : {"a.txt", "B.TXT", "c.log", "abc"}) {
        PutHostFile(std::string("Dir/") + name);
    }
    auto names = [](const std::map<std::string, Found>& found) {
        std::vector<std::string> result;
        for (const auto& [name, ignored] : found) {
            result.push_back(name);
        }
        return result;
    };
    struct Case {
        const char* pattern;
        std::vector<std::string> expected;
        DWORD error;
    } cases[] = {
        {"*.txt", {"B.TXT", "a.txt"}, ERROR_NO_MORE_FILES},
        {"A*", {"a.txt", "abc"}, ERROR_NO_MORE_FILES},
        {"?.LOG", {"c.log"}, ERROR_NO_MORE_FILES},
        {"ABC", {"abc"}, ERROR_NO_MORE_FILES},
        {"*.exe", {}, ERROR_FILE_NOT_FOUND},
    };
    for (const Case& c : cases) {
        DWORD error = 0;
        EXPECT_EQ(names(Search(Win("Dir\\") + c.pattern, &error)), c.expected) << c.pattern;
        EXPECT_EQ(error, c.error) << c.pattern;
    }
    DWORD error = 0;
    EXPECT_TRUE(Search(Win("NoDir\\*"), &error).empty());
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
}

TEST_F(FindFileTest, FindCloseTakesOnlySearchHandles) {
    PutHostFile("x.txt");
    HANDLE file = Open("x.txt", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    SetLastError(kUnsetError);
    EXPECT_FALSE(FindClose(file));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    WIN32_FIND_DATAA data;
    SetLastError(kUnsetError);
    EXPECT_FALSE(FindNextFileA(file, &data));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_TRUE(CloseHandle(file)); // still a valid file handle

    HANDLE search = FindFirstFileA(Win("*").c_str(), &data);
    ASSERT_NE(search, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(CloseHandle(search)); // CloseHandle takes every kind
    EXPECT_FALSE(FindClose(search));
}

} // namespace
