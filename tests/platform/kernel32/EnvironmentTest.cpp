// ExpandEnvironmentStringsA: the machine's environment, Windows' rules for references and sizes.
#include <cstdlib>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include <windows.h>

#include "tests/support/FreshMachine.h"

namespace {

constexpr const char* kEnvironmentKey =
    "SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment";

class EnvironmentTest : public zktest::MachineTest {
protected:
    std::string Expand(const char* text) {
        char buffer[MAX_PATH];
        DWORD n = ExpandEnvironmentStringsA(text, buffer, MAX_PATH);
        EXPECT_GT(n, 0u) << text;
        EXPECT_EQ(std::strlen(buffer) + 1, n) << text;
        return buffer;
    }
    void SetVariable(const char* name, const char* value, DWORD type = REG_SZ) {
        HKEY key = nullptr;
        ASSERT_EQ(ERROR_SUCCESS,
                  RegOpenKeyExA(HKEY_LOCAL_MACHINE, kEnvironmentKey, 0, KEY_SET_VALUE, &key));
        ASSERT_EQ(ERROR_SUCCESS,
                  RegSetValueExA(key, name, 0, type, reinterpret_cast<const BYTE*>(value),
                                 static_cast<DWORD>(std::strlen(value) + 1)));
        RegCloseKey(key);
    }
};

TEST_F(EnvironmentTest, ReferencesExpandFromTheMachine) {
    struct Case {
        const char* text;
        const char* expected;
    };
    const Case cases[] = {
        {"%ProgramFiles%\\Ostrel\\ZkLauncher\\", "C:\\Program Files\\Ostrel\\ZkLauncher\\"},
        {"%PROGRAMFILES%", "C:\\Program Files"},
        {"%temp%;%TMP%", "C:\\Windows\\Temp;C:\\Windows\\Temp"},
        {"%SystemRoot%%SystemDrive%", "C:\\WindowsC:"},
        {"%windir%\\System32", "C:\\Windows\\System32"}, // an expandable value, expanded
        {"plain text", "plain text"},
        {"", ""},
        {"%NoSuchVariable%", "%NoSuchVariable%"},
        {"%NoSuchVariable%%TEMP%", "%NoSuchVariable%C:\\Windows\\Temp"},
        {"100% sure", "100% sure"},
        {"%%", "%%"},
        {"%TEMP", "%TEMP"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.expected, Expand(c.text)) << c.text;
}

TEST_F(EnvironmentTest, TheHostProcessEnvironmentIsNotTheMachines) {
    setenv("ZK_HOST_ONLY", "host", 1);
    EXPECT_EQ("%ZK_HOST_ONLY%", Expand("%ZK_HOST_ONLY%"));
    unsetenv("ZK_HOST_ONLY");
}

TEST_F(EnvironmentTest, ChangesToTheMachineEnvironmentAreSeen) {
    SetVariable("ProgramFiles", "D:\\Apps");
    SetVariable("ZkData", "%ProgramFiles%\\Data", REG_EXPAND_SZ);
    EXPECT_EQ("D:\\Apps\\Data", Expand("%ZKDATA%"));
}

TEST_F(EnvironmentTest, TheSizeCountsTheNulAndASmallBufferIsLeftAlone) {
    const char* text = "%SystemRoot%"; // C:\Windows: 10 characters
    EXPECT_EQ(11u, ExpandEnvironmentStringsA(text, nullptr, 0));
    char buffer[16];
    std::memset(buffer, '#', sizeof buffer);
    EXPECT_EQ(11u, ExpandEnvironmentStringsA(text, buffer, 10));
    EXPECT_EQ('#', buffer[0]);
    EXPECT_EQ(11u, ExpandEnvironmentStringsA(text, buffer, 11));
    EXPECT_STREQ("C:\\Windows", buffer);
}

} // namespace
