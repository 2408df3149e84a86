// Share modes between two processes on one machine: a handle in one process decides what a
// handle in the other may open or delete, and its locks end with its process, even a killed one.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

#include <windows.h>

#include "platform/machine/Machine.h"
#include "tests/integration/BackgroundProcess.h"
#include "tests/support/FreshMachine.h"

namespace {

constexpr const char* kHelperVariable = "ZK_SHARE_HELPER";

// Started with ZK_SHARE_HELPER="ACCESS SHARE PATH" (numbers in hex), this program is the other
// process: it opens PATH, prints "held" or "error N", keeps the handle until its input ends, and
// exits before any test runs.
[[maybe_unused]] const bool kRanAsHelper = [] {
    const char* job = std::getenv(kHelperVariable);
    if (job == nullptr) {
        return false;
    }
    std::istringstream words(job);
    DWORD access = 0, share = 0;
    std::string path;
    words >> std::hex >> access >> share >> path;
    HANDLE file = CreateFileA(path.c_str(), access, share, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        std::printf("error %u\n", static_cast<unsigned>(GetLastError()));
    } else {
        std::printf("held\n");
    }
    std::fflush(stdout);
    char buffer[64];
    while (read(STDIN_FILENO, buffer, sizeof buffer) > 0) {
    }
    if (file != INVALID_HANDLE_VALUE) {
        CloseHandle(file);
    }
    _exit(0);
}();

class ShareModeTest : public zktest::MachineTest {
protected:
    void SetUp() override {
        std::ofstream(zk::machine::Root() / "drive_c" / "shared.bin") << "content";
    }

    std::unique_ptr<zktest::BackgroundProcess> Helper(DWORD access, DWORD share) {
        std::ostringstream job;
        job << std::hex << access << ' ' << share << ' ' << kPath;
        return std::make_unique<zktest::BackgroundProcess>(
            std::filesystem::read_symlink("/proc/self/exe").string(), std::vector<std::string>{},
            std::map<std::string, std::string>{{kHelperVariable, job.str()}});
    }

    // 0 when this process could open the file, else the error.
    DWORD OpenHere(DWORD access, DWORD share, HANDLE* kept = nullptr) {
        HANDLE file = CreateFileA(kPath, access, share, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) {
            return GetLastError();
        }
        if (kept != nullptr) {
            *kept = file;
        } else {
            CloseHandle(file);
        }
        return ERROR_SUCCESS;
    }

    static constexpr const char* kPath = "C:\\shared.bin";
};

struct ShareCase {
    DWORD heldAccess, heldShare, otherAccess, otherShare;
    DWORD expected;
};

const ShareCase kShareCases[] = {
    {GENERIC_READ, FILE_SHARE_READ, GENERIC_READ, FILE_SHARE_READ, ERROR_SUCCESS},
    {GENERIC_READ, 0, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, ERROR_SHARING_VIOLATION},
    {GENERIC_WRITE, FILE_SHARE_READ, GENERIC_READ, FILE_SHARE_READ, ERROR_SHARING_VIOLATION},
    {GENERIC_WRITE, FILE_SHARE_READ, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
     ERROR_SUCCESS},
    {GENERIC_READ, FILE_SHARE_READ, GENERIC_WRITE, FILE_SHARE_READ, ERROR_SHARING_VIOLATION},
};

TEST_F(ShareModeTest, AHandleInAnotherProcessDecidesWhatOpensHere) {
    for (const ShareCase& c : kShareCases) {
        auto helper = Helper(c.heldAccess, c.heldShare);
        ASSERT_EQ(helper->ReadLine(), "held");
        EXPECT_EQ(OpenHere(c.otherAccess, c.otherShare), c.expected)
            << std::hex << c.heldAccess << ' ' << c.heldShare << ' ' << c.otherAccess << ' '
            << c.otherShare;
        EXPECT_EQ(helper->CloseInputAndWait(), 0);
        // Its handle closed with it.
        EXPECT_EQ(OpenHere(c.otherAccess, c.otherShare), static_cast<DWORD>(ERROR_SUCCESS));
    }
}

TEST_F(ShareModeTest, AHandleHereDecidesWhatOpensInAnotherProcess) {
    for (const ShareCase& c : kShareCases) {
        HANDLE held = nullptr;
        ASSERT_EQ(OpenHere(c.heldAccess, c.heldShare, &held), static_cast<DWORD>(ERROR_SUCCESS));
        auto helper = Helper(c.otherAccess, c.otherShare);
        EXPECT_EQ(helper->ReadLine(),
                  c.expected == ERROR_SUCCESS ? "held" : "error " + std::to_string(c.expected));
        EXPECT_EQ(helper->CloseInputAndWait(), 0);
        CloseHandle(held);
    }
}

TEST_F(ShareModeTest, DeletingAFileAnotherProcessHoldsWaitsForThatProcessToEnd) {
    auto helper = Helper(GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE);
    ASSERT_EQ(helper->ReadLine(), "held");
    EXPECT_FALSE(DeleteFileA(kPath));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    // Killed, not closed: the machine still forgets its handle.
    helper->Kill();
    EXPECT_TRUE(DeleteFileA(kPath));

    std::ofstream(zk::machine::Root() / "drive_c" / "shared.bin") << "again";
    auto sharing = Helper(GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE);
    ASSERT_EQ(sharing->ReadLine(), "held");
    EXPECT_TRUE(DeleteFileA(kPath)) << "a handle that shares delete does not stand in the way";
    EXPECT_EQ(sharing->CloseInputAndWait(), 0);
}

} // namespace
