// The protected-file and guard tests of the launcher, again as an unprivileged user.
#include "tests/platform/files/UnprivilegedRun.h"

namespace {

TEST(UnprivilegedLauncherFileTests, PassAsUserNobody) {
    zktest::ExpectTestsPassAsNobody(
        "ProtectedDirTest.*:ProtectedFileTest.*:SecurityAttributesTest.*:"
        "InstanceGuardTest.*:InstanceMutexScrambleTest.*:AnsiToWideTest.*");
}

} // namespace
