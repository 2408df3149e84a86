// The file and security tests of the Win32 layer, again as an unprivileged user.
#include "tests/platform/files/UnprivilegedRun.h"

namespace {

TEST(UnprivilegedFileTests, PassAsUserNobody) {
    zktest::ExpectTestsPassAsNobody(
        "FileCreateTest.*:FileShareTest.*:FileDeleteTest.*:DirectoryTest.*:FindFileTest.*:"
        "NamedSecurityTest.*:SidTest.*:AclTest.*:SecurityDescriptorTest.*:MutexTest.*:"
        "LocalAllocTest.*");
}

} // namespace
