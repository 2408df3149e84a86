// Windows paths onto the machine: drives, separators, "..", case rules, Z: read-only and links.
#include <fstream>

#include <gtest/gtest.h>

#include "platform/machine/Machine.h"
#include "tests/support/FreshMachine.h"

namespace {

namespace fs = std::filesystem;
using zk::machine::Access;
using zk::machine::HostPath;
using zk::machine::MapPath;

class PathMappingTest : public zktest::MachineTest {
protected:
    void SetUp() override {
        zk::machine::Root();
        fs::create_directories(machine.DriveC("Data/Sub Folder"));
        std::ofstream(machine.DriveC("Data/ReadMe.TXT")) << "x";
    }
};

struct CDriveCase {
    const char* windowsPath;
    Access access;
    DWORD error;
    const char* expected; // below drive_c, when error is 0
};

TEST_F(PathMappingTest, DriveCPathsMapBelowTheRoot) {
    const CDriveCase cases[] = {
        {"C:\\Windows\\Temp", Access::Read, ERROR_SUCCESS, "Windows/Temp"},
        {"C:/Windows/Temp/new.txt", Access::Write, ERROR_SUCCESS, "Windows/Temp/new.txt"},
        {"c:\\WINDOWS\\temp\\New.Txt", Access::Write, ERROR_SUCCESS, "Windows/Temp/New.Txt"},
        {"C:\\data\\readme.txt", Access::Read, ERROR_SUCCESS, "Data/ReadMe.TXT"},
        {"C:\\DATA\\SUB FOLDER", Access::Read, ERROR_SUCCESS, "Data/Sub Folder"},
        {"C:\\", Access::Read, ERROR_SUCCESS, ""},
        {"C:\\..\\..\\Windows", Access::Read, ERROR_SUCCESS, "Windows"},
        {"C:\\Windows\\..\\..\\..\\x", Access::Write, ERROR_SUCCESS, "x"},
        {"C:\\Windows\\System32\\..\\Temp\\.\\a", Access::Write, ERROR_SUCCESS, "Windows/Temp/a"},
        {"C:\\Windows\\\\Temp\\", Access::Read, ERROR_SUCCESS, "Windows/Temp"},
        {"C:\\Data\\ReadMe.TXT. ", Access::Read, ERROR_SUCCESS, "Data/ReadMe.TXT"},
        {"\\Windows", Access::Read, ERROR_SUCCESS, "Windows"},
        {"notes.txt", Access::Write, ERROR_SUCCESS, "Windows/System32/notes.txt"},
        {"..\\Temp", Access::Read, ERROR_SUCCESS, "Windows/Temp"},
        {"C:notes.txt", Access::Write, ERROR_SUCCESS, "Windows/System32/notes.txt"},
        {"\\\\?\\C:\\Windows", Access::Read, ERROR_SUCCESS, "Windows"},
        {"C:\\Missing\\file.txt", Access::Write, ERROR_PATH_NOT_FOUND, nullptr},
        {"C:\\Data\\ReadMe.txt\\inside", Access::Read, ERROR_PATH_NOT_FOUND, nullptr},
        {"C:\\a<b", Access::Write, ERROR_INVALID_NAME, nullptr},
        {"C:\\Windows\\what?", Access::Read, ERROR_INVALID_NAME, nullptr},
        {"C:\\Windows\\a:b", Access::Read, ERROR_INVALID_NAME, nullptr},
        {"D:\\x", Access::Read, ERROR_PATH_NOT_FOUND, nullptr},
        {"1:\\x", Access::Read, ERROR_INVALID_NAME, nullptr},
        {"", Access::Read, ERROR_PATH_NOT_FOUND, nullptr},
        {"\\\\server\\share\\x", Access::Read, ERROR_BAD_NETPATH, nullptr},
    };
    for (const CDriveCase& c : cases) {
        HostPath out;
        DWORD error = MapPath(c.windowsPath, c.access, out);
        EXPECT_EQ(c.error, error) << c.windowsPath;
        if (c.error == ERROR_SUCCESS && error == ERROR_SUCCESS) {
            fs::path expected = machine.root() / "drive_c";
            if (*c.expected != '\0')
                expected /= c.expected;
            EXPECT_EQ(expected, out.path) << c.windowsPath;
            EXPECT_FALSE(out.caseSensitive) << c.windowsPath;
        }
    }
}

TEST_F(PathMappingTest, DriveZIsTheHostReadOnlyAndCaseSensitive) {
    // The machine's own folder, seen from Windows through Z:.
    std::string base = "Z:" + machine.root().string();
    for (char& c : base)
        if (c == '/')
            c = '\\';
    struct Case {
        std::string windowsPath;
        Access access;
        DWORD error;
        fs::path expected;
    };
    const Case cases[] = {
        {base + "\\registry.db", Access::Read, ERROR_SUCCESS, machine.root() / "registry.db"},
        {base + "\\REGISTRY.DB", Access::Read, ERROR_SUCCESS, machine.root() / "REGISTRY.DB"},
        {"z:\\..\\.." + base.substr(2) + "\\vm", Access::Read, ERROR_SUCCESS,
         machine.root() / "vm"},
        {base + "\\registry.db", Access::Write, ERROR_ACCESS_DENIED, {}},
        {base + "\\new.txt", Access::Write, ERROR_ACCESS_DENIED, {}},
        {base + "\\Missing\\x", Access::Read, ERROR_PATH_NOT_FOUND, {}},
        {base + "\\DRIVE_C\\x", Access::Read, ERROR_PATH_NOT_FOUND, {}},
    };
    for (const Case& c : cases) {
        HostPath out;
        EXPECT_EQ(c.error, MapPath(c.windowsPath, c.access, out)) << c.windowsPath;
        if (c.error == ERROR_SUCCESS) {
            EXPECT_EQ(c.expected, out.path) << c.windowsPath;
            EXPECT_TRUE(out.caseSensitive) << c.windowsPath;
        }
    }
}

TEST_F(PathMappingTest, LinksAreKeptAndNeverLeadOutOfDriveC) {
    fs::path outside = machine.root() / "outside";
    fs::create_directories(outside);
    fs::create_directory_symlink(outside, machine.DriveC("Escape"));
    fs::create_directory_symlink(machine.DriveC("Data"), machine.DriveC("DataLink"));

    HostPath out;
    // The link itself may be named (to look at it or remove it); nothing is resolved.
    ASSERT_EQ(ERROR_SUCCESS, MapPath("C:\\Escape", Access::Write, out));
    EXPECT_EQ(machine.DriveC("Escape"), out.path);
    EXPECT_EQ(ERROR_PATH_NOT_FOUND, MapPath("C:\\Escape\\file.txt", Access::Write, out));
    EXPECT_EQ(ERROR_PATH_NOT_FOUND, MapPath("C:\\escape\\..\\escape\\x", Access::Read, out));

    ASSERT_EQ(ERROR_SUCCESS, MapPath("C:\\DataLink\\readme.txt", Access::Read, out));
    EXPECT_EQ(machine.DriveC("DataLink/ReadMe.TXT"), out.path);
}

TEST_F(PathMappingTest, AnExactNameWinsOverOneThatDiffersInCase) {
    // Only possible on a case-sensitive host: Windows itself would never hold both.
    std::ofstream(machine.DriveC("Data/readme.txt")) << "y";
    HostPath out;
    ASSERT_EQ(ERROR_SUCCESS, MapPath("C:\\Data\\readme.txt", Access::Read, out));
    EXPECT_EQ(machine.DriveC("Data/readme.txt"), out.path);
    ASSERT_EQ(ERROR_SUCCESS, MapPath("C:\\Data\\ReadMe.TXT", Access::Read, out));
    EXPECT_EQ(machine.DriveC("Data/ReadMe.TXT"), out.path);
}

} // namespace
