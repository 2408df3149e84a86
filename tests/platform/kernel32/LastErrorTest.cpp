// The last error belongs to the thread that set it.
#include <thread>

#include <gtest/gtest.h>

#include <windows.h>

namespace {

TEST(LastErrorTest, EachThreadKeepsItsOwn) {
    SetLastError(0xdeadbeef);
    DWORD seenByOther = 1;
    std::thread other([&] {
        seenByOther = GetLastError(); // a new thread starts at 0
        SetLastError(ERROR_ACCESS_DENIED);
    });
    other.join();
    EXPECT_EQ(0u, seenByOther);
    EXPECT_EQ(0xdeadbeefu, GetLastError());
    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(0u, GetLastError());
}

} // namespace
