// The single-instance guard inside one process: the mutex name derived from the computer name,
// the scrambling constant, and the guard's answers.
#include <string>

#include <gtest/gtest.h>

#include <windows.h>

#include "launcher/InstanceGuard.h"
#include "platform/machine/Machine.h"
#include "tests/launcher/files/LauncherFilesTestSupport.h"

namespace {

constexpr const char* kComputerNameKey =
    "SYSTEM\\CurrentControlSet\\Control\\ComputerName\\ComputerName";
constexpr const char16_t kSuffix[] = u"OSTREL_ZKLAUNCHER_CLIENT_INSTANCE_MUTEX";

// The lock file name of the mutex a machine of this computer name must use, worked out here
// from the rule itself: each code unit of the name combined with the constant, cut at the first
// unit that becomes zero, then the suffix; four hex digits per unit.
std::string ExpectedObjectFile(const std::u16string& computerName) {
    std::u16string name;
    for (char16_t unit : computerName) {
        char16_t scrambled = static_cast<char16_t>(unit ^ kInstanceMutexScramble);
        if (scrambled == 0) {
            break;
        }
        name.push_back(scrambled);
    }
    name += kSuffix;
    std::string hex;
    const char* digits = "0123456789abcdef";
    for (char16_t unit : name) {
        for (int shift = 12; shift >= 0; shift -= 4) {
            hex += digits[(unit >> shift) & 0xF];
        }
    }
    return hex;
}

TEST(InstanceMutexScrambleTest, NoPrintableAsciiNameTurnsIntoASurrogateOrANul) {
    for (char16_t c = 0x20; c <= 0x7E; ++c) {
        const unsigned scrambled = static_cast<unsigned>(c ^ kInstanceMutexScramble);
        EXPECT_FALSE(scrambled >= 0xD800 && scrambled <= 0xDFFF) << static_cast<int>(c);
        EXPECT_NE(scrambled, 0u) << static_cast<int>(c);
    }
}

class InstanceGuardTest : public zktest::LauncherFilesTest {
protected:
    void TearDown() override {
        CloseGuard();
        zktest::LauncherFilesTest::TearDown();
    }
    void CloseGuard() {
        if (g_instanceMutex != nullptr) {
            CloseHandle(g_instanceMutex);
            g_instanceMutex = nullptr;
        }
    }
    void SetComputerName(const std::string& utf8) {
        HKEY key = nullptr;
        ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, kComputerNameKey, 0, KEY_SET_VALUE, &key),
                  ERROR_SUCCESS);
        EXPECT_EQ(RegSetValueExA(key, "ComputerName", 0, REG_SZ,
                                 reinterpret_cast<const BYTE*>(utf8.c_str()),
                                 static_cast<DWORD>(utf8.size() + 1)),
                  ERROR_SUCCESS);
        RegCloseKey(key);
    }
    bool ObjectExists(const std::string& file) {
        return std::filesystem::exists(zk::machine::Root() / "objects" / file);
    }
};

TEST_F(InstanceGuardTest, TheFirstGuardCreatesTheMutexAndTheSecondFindsIt) {
    ASSERT_NO_FATAL_FAILURE(SetComputerName("WEB-07"));
    const std::string object = ExpectedObjectFile(u"WEB-07");

    bool alreadyRunning = false;
    EXPECT_EQ(CheckLauncherInstanceExists(&alreadyRunning), static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_FALSE(alreadyRunning);
    ASSERT_NE(g_instanceMutex, nullptr);
    EXPECT_TRUE(ObjectExists(object));
    HANDLE first = g_instanceMutex;

    EXPECT_EQ(CheckLauncherInstanceExists(&alreadyRunning),
              static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    EXPECT_TRUE(alreadyRunning);
    EXPECT_NE(g_instanceMutex, nullptr) << "the handle to the existing mutex stays open";
    EXPECT_NE(g_instanceMutex, first);

    CloseHandle(first);
    CloseGuard();
    EXPECT_FALSE(ObjectExists(object));
    // The same machine derives the same name next time, and creates it anew.
    alreadyRunning = false;
    EXPECT_EQ(CheckLauncherInstanceExists(&alreadyRunning), static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_TRUE(ObjectExists(object));
}

TEST_F(InstanceGuardTest, NamesFollowTheComputerName) {
    struct Case {
        std::string utf8;
        std::u16string utf16;
    } cases[] = {
        {"A", u"A"},
        {"ZK-0123456789AB", u"ZK-0123456789AB"}, // fifteen characters, the most there is
        {"HOST-\xc3\xa9", u"HOST-\u00e9"},
        // A unit equal to the constant becomes 0: the name ends there.
        {"AB\xe5\xab\x83"
         "CD",
         u"AB\u5ac3CD"},
    };
    for (const Case& c : cases) {
        ASSERT_NO_FATAL_FAILURE(SetComputerName(c.utf8));
        bool alreadyRunning = false;
        EXPECT_EQ(CheckLauncherInstanceExists(&alreadyRunning), static_cast<DWORD>(ERROR_SUCCESS))
            << c.utf8;
        EXPECT_TRUE(ObjectExists(ExpectedObjectFile(c.utf16))) << c.utf8;
        CloseGuard();
    }
    EXPECT_EQ(ExpectedObjectFile(u"AB\u5ac3CD"), ExpectedObjectFile(u"AB"));
    EXPECT_NE(ExpectedObjectFile(u"A"), ExpectedObjectFile(u"B"));
}

TEST_F(InstanceGuardTest, AMissingComputerNameIsAFailureWithoutAMutex) {
    ASSERT_EQ(RegDeleteTreeA(HKEY_LOCAL_MACHINE, kComputerNameKey), ERROR_SUCCESS);
    bool alreadyRunning = false;
    const DWORD result = CheckLauncherInstanceExists(&alreadyRunning);
    EXPECT_NE(result, static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_NE(result, static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    EXPECT_FALSE(alreadyRunning);
    EXPECT_EQ(g_instanceMutex, nullptr);
    EXPECT_EQ(LogCount("ERROR: CheckLauncherInstanceExists : Failed to get computer name, " +
                       std::to_string(result) + ", exiting"),
              1)
        << LogText();
}

} // namespace
