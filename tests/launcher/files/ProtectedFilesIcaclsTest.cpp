// What an operator sees of the protected directory and files: `zkmachine icacls` prints their
// explicit entries as icacls does.
#include <string>

#include <gtest/gtest.h>

#include <windows.h>

#include "launcher/ProtectedFiles.h"
#include "tests/launcher/files/LauncherFilesTestSupport.h"
#include "tests/support/Process.h"

namespace {

class ProtectedFilesIcaclsTest : public zktest::LauncherFilesTest {};

TEST_F(ProtectedFilesIcaclsTest, ShowsTheTwoEntriesOfTheDirectoryAndItsFiles) {
    ASSERT_EQ(InitDownloadDir(), static_cast<DWORD>(ERROR_SUCCESS));
    DWORD status = 0;
    HANDLE file =
        CreateFileWithACL("C:\\Windows\\Temp\\ZkLauncher\\cfg.ini", GENERIC_WRITE, &status);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    CloseHandle(file);

    const std::string trailer = "\nSuccessfully processed 1 files; Failed processing 0 files\n";
    // The first entry shares the path's line; the next one lines up beneath it.
    auto listing = [&trailer](const std::string& path, const std::string& rights) {
        return path + " BUILTIN\\Administrators:" + rights + "\n" +
               std::string(path.size() + 1, ' ') + "NT AUTHORITY\\SYSTEM:" + rights + "\n" +
               trailer;
    };
    struct Case {
        std::string path;
        std::string expected;
    } cases[] = {
        {"C:\\Windows\\Temp\\ZkLauncher", listing("C:\\Windows\\Temp\\ZkLauncher", "(F)")},
        // GENERIC_WRITE is stored as FILE_GENERIC_WRITE: write-only access and read control.
        {"C:\\Windows\\Temp\\ZkLauncher\\cfg.ini",
         listing("C:\\Windows\\Temp\\ZkLauncher\\cfg.ini", "(W,RC)")},
        // A folder of the machine's own has inherited entries only.
        {"C:\\Windows", "C:\\Windows\n" + trailer},
    };
    for (const Case& c : cases) {
        zktest::ProcessResult result = zktest::RunZkMachine({"icacls", c.path});
        EXPECT_EQ(result.exitStatus, 0) << result.err;
        EXPECT_EQ(result.out, c.expected);
    }

    zktest::ProcessResult missing = zktest::RunZkMachine({"icacls", "C:\\No\\Such"});
    EXPECT_EQ(missing.exitStatus, 1);
    EXPECT_EQ(missing.err, "C:\\No\\Such: The system cannot find the path specified.\n");
}

} // namespace
