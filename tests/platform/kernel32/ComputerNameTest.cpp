// GetComputerNameW: the registry's name, the size protocol and the 15-character limit.
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include <windows.h>

#include "tests/support/FreshMachine.h"

namespace {

class ComputerNameTest : public zktest::MachineTest {
protected:
    void SetName(const char* name) {
        HKEY key = nullptr;
        ASSERT_EQ(ERROR_SUCCESS,
                  RegOpenKeyExA(HKEY_LOCAL_MACHINE,
                                "SYSTEM\\CurrentControlSet\\Control\\ComputerName\\ComputerName", 0,
                                KEY_SET_VALUE, &key));
        ASSERT_EQ(ERROR_SUCCESS, RegSetValueExA(key, "ComputerName", 0, REG_SZ,
                                                reinterpret_cast<const BYTE*>(name),
                                                static_cast<DWORD>(std::strlen(name) + 1)));
        RegCloseKey(key);
    }
};

TEST_F(ComputerNameTest, TheNameComesFromTheRegistry) {
    SetName("BUILDHOST7");
    WCHAR buffer[MAX_COMPUTERNAME_LENGTH + 1];
    DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
    ASSERT_TRUE(GetComputerNameW(buffer, &size));
    EXPECT_EQ(std::wstring(L"BUILDHOST7"), buffer);
    EXPECT_EQ(10u, size); // without the NUL
}

TEST_F(ComputerNameTest, ASmallBufferGetsTheNeededSize) {
    SetName("BUILDHOST7");
    struct Case {
        DWORD given;
        BOOL ok;
        DWORD sizeAfter;
    };
    const Case cases[] = {{0, FALSE, 11}, {10, FALSE, 11}, {11, TRUE, 10}, {16, TRUE, 10}};
    for (const Case& c : cases) {
        WCHAR buffer[16] = {};
        DWORD size = c.given;
        SetLastError(0xdeadbeef);
        EXPECT_EQ(c.ok, GetComputerNameW(buffer, &size)) << c.given;
        EXPECT_EQ(c.sizeAfter, size) << c.given;
        if (!c.ok) {
            EXPECT_EQ(static_cast<DWORD>(ERROR_BUFFER_OVERFLOW), GetLastError()) << c.given;
        }
    }
}

TEST_F(ComputerNameTest, ANameLongerThanNetBiosAllowsIsCut) {
    SetName("AVERYLONGCOMPUTERNAME");
    WCHAR buffer[32];
    DWORD size = 32;
    ASSERT_TRUE(GetComputerNameW(buffer, &size));
    EXPECT_EQ(std::wstring(L"AVERYLONGCOMPUT"), buffer);
    EXPECT_EQ(15u, size);
}

TEST_F(ComputerNameTest, TheDefaultNameFitsNetBios) {
    WCHAR buffer[MAX_COMPUTERNAME_LENGTH + 1];
    DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
    ASSERT_TRUE(GetComputerNameW(buffer, &size));
    EXPECT_GT(size, 0u);
    EXPECT_EQ(std::wcslen(buffer), size);
}

} // namespace
