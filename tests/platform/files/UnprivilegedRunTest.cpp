// The file tests again as an unprivileged user: root ignores POSIX modes, so a layer that leaned
// on them would pass as root and fail for everyone else (or the other way round).
#include <filesystem>
#include <map>
#include <string>
#include <vector>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/support/Process.h"

namespace {

constexpr uid_t kNobody = 65534;
constexpr const char* kFileSuites =
    "FileCreateTest.*:FileShareTest.*:FileDeleteTest.*:DirectoryTest.*:FindFileTest.*:"
    "NamedSecurityTest.*:SidTest.*:AclTest.*:SecurityDescriptorTest.*:MutexTest.*:"
    "LocalAllocTest.*";

TEST(UnprivilegedFileTests, PassAsUserNobody) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "this process already runs unprivileged, so the file tests did too";
    }
    // A copy of this program and a temporary folder that the user can reach and write.
    std::string pattern = (std::filesystem::temp_directory_path() / "zkfiles-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    const std::filesystem::path folder = pattern;
    const std::filesystem::path program = folder / "file-tests";
    std::filesystem::copy_file("/proc/self/exe", program);
    ASSERT_EQ(chmod(folder.c_str(), 0755), 0);
    ASSERT_EQ(chmod(program.c_str(), 0755), 0);
    const std::filesystem::path temp = folder / "tmp";
    std::filesystem::create_directory(temp);
    ASSERT_EQ(chown(temp.c_str(), kNobody, kNobody), 0);

    zktest::ProcessResult result = zktest::RunProcess(
        "/usr/bin/setpriv",
        std::vector<std::string>{"--reuid=65534", "--regid=65534", "--clear-groups", "--", program.string(),
         std::string("--gtest_filter=") + kFileSuites},
        std::map<std::string, std::string>{{"TMPDIR", temp.string()}, {"HOME", temp.string()}});
    std::filesystem::remove_all(folder);

    EXPECT_EQ(result.exitStatus, 0) << result.out << result.err;
    EXPECT_NE(result.out.find("[  PASSED  ]"), std::string::npos) << result.out;
    EXPECT_EQ(result.out.find("[  FAILED  ]"), std::string::npos) << result.out;
    EXPECT_EQ(result.out.find("[  SKIPPED ]"), std::string::npos) << result.out;
}

} // namespace
