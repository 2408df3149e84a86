// Runs some of this test program's tests again as the unprivileged user nobody: root ignores
// POSIX modes, so a layer that leaned on them would pass as root and fail for everyone else.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/Process.h"

namespace zktest {

// Runs a copy of this program as nobody with `filter`, with a temporary folder that user can
// write (so that its machines live there), and checks that every selected test passed. Skips
// when this process is not root: then the tests themselves already ran unprivileged.
inline void ExpectTestsPassAsNobody(const std::string& filter) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "this process already runs unprivileged, so these tests did too";
    }
    constexpr uid_t kNobody = 65534;
    std::string pattern = (std::filesystem::temp_directory_path() / "zkfiles-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    const std::filesystem::path folder = pattern;
    const std::filesystem::path program = folder / "tests-as-nobody";
    std::filesystem::copy_file("/proc/self/exe", program);
    ASSERT_EQ(chmod(folder.c_str(), 0755), 0);
    ASSERT_EQ(chmod(program.c_str(), 0755), 0);
    const std::filesystem::path temp = folder / "tmp";
    std::filesystem::create_directory(temp);
    ASSERT_EQ(chown(temp.c_str(), kNobody, kNobody), 0);

    ProcessResult result = RunProcess(
        "/usr/bin/setpriv",
        std::vector<std::string>{"--reuid=65534", "--regid=65534", "--clear-groups", "--",
                                 program.string(), "--gtest_filter=" + filter},
        std::map<std::string, std::string>{{"TMPDIR", temp.string()}, {"HOME", temp.string()}});
    std::filesystem::remove_all(folder);

    EXPECT_EQ(result.exitStatus, 0) << result.out << result.err;
    EXPECT_NE(result.out.find("[  PASSED  ]"), std::string::npos) << result.out;
    EXPECT_EQ(result.out.find("[  FAILED  ]"), std::string::npos) << result.out;
    EXPECT_EQ(result.out.find("[  SKIPPED ]"), std::string::npos) << result.out;
}

} // namespace zktest
