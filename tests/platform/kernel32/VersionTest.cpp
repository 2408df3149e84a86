// Version queries answer from the machine's registry: GetVersionExW, VerSetConditionMask and
// VerifyVersionInfoW with its hierarchical comparison.
#include <cstring>

#include <gtest/gtest.h>

#include <windows.h>

#include "tests/support/FreshMachine.h"

namespace {

class VersionTest : public zktest::MachineTest {};

TEST_F(VersionTest, GetVersionExReportsTheMachinesVersion) {
    OSVERSIONINFOEXW info = {};
    info.dwOSVersionInfoSize = sizeof info;
    ASSERT_TRUE(GetVersionExW(reinterpret_cast<LPOSVERSIONINFOW>(&info)));
    EXPECT_EQ(10u, info.dwMajorVersion);
    EXPECT_EQ(0u, info.dwMinorVersion);
    EXPECT_EQ(20348u, info.dwBuildNumber);
    EXPECT_EQ(static_cast<DWORD>(VER_PLATFORM_WIN32_NT), info.dwPlatformId);
    EXPECT_EQ(VER_NT_SERVER, info.wProductType);

    OSVERSIONINFOW plain = {};
    plain.dwOSVersionInfoSize = sizeof plain;
    ASSERT_TRUE(GetVersionExW(&plain));
    EXPECT_EQ(20348u, plain.dwBuildNumber);

    plain.dwOSVersionInfoSize = sizeof plain - 1;
    SetLastError(0xdeadbeef);
    EXPECT_FALSE(GetVersionExW(&plain));
    EXPECT_EQ(static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER), GetLastError());
}

TEST_F(VersionTest, AChangedRegistryChangesTheAnswer) {
    HKEY key = nullptr;
    ASSERT_EQ(ERROR_SUCCESS,
              RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion",
                            0, KEY_SET_VALUE, &key));
    ASSERT_EQ(ERROR_SUCCESS, RegSetValueExA(key, "CurrentBuildNumber", 0, REG_SZ,
                                            reinterpret_cast<const BYTE*>("17763"), 6));
    const DWORD minor = 3;
    ASSERT_EQ(ERROR_SUCCESS, RegSetValueExA(key, "CurrentMinorVersionNumber", 0, REG_DWORD,
                                            reinterpret_cast<const BYTE*>(&minor), 4));
    RegCloseKey(key);
    OSVERSIONINFOW info = {};
    info.dwOSVersionInfoSize = sizeof info;
    ASSERT_TRUE(GetVersionExW(&info));
    EXPECT_EQ(3u, info.dwMinorVersion);
    EXPECT_EQ(17763u, info.dwBuildNumber);
}

TEST(VerSetConditionMaskTest, EachTypeHasThreeBits) {
    struct Case {
        ULONGLONG start;
        DWORD type;
        BYTE condition;
        ULONGLONG expected;
    };
    const Case cases[] = {
        {0, VER_MINORVERSION, VER_GREATER_EQUAL, 0x3},
        {0, VER_MAJORVERSION, VER_GREATER_EQUAL, 0x3ull << 3},
        {0, VER_BUILDNUMBER, VER_LESS, 0x4ull << 6},
        {0, VER_SERVICEPACKMAJOR, VER_EQUAL, 0x1ull << 15},
        {0, VER_PRODUCT_TYPE, VER_EQUAL, 0x1ull << 21},
        {0x3, VER_MAJORVERSION, VER_EQUAL, 0x3 | (0x1ull << 3)},
        {0, VER_MAJORVERSION | VER_MINORVERSION, VER_EQUAL, 0x1ull << 3}, // the highest bit only
        {0x18, VER_MAJORVERSION, 0, 0x18},                                // no condition, no change
        {0x18, 0, VER_EQUAL, 0x18},
        {0, VER_MINORVERSION, 0x0F, 0x7},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.expected, VerSetConditionMask(c.start, c.type, c.condition))
            << c.type << " " << int(c.condition);
}

TEST_F(VersionTest, VerifyVersionInfoComparesLikeWindows) {
    struct Case {
        const char* what;
        DWORD major, minor, build;
        WORD servicePack;
        BYTE productType;
        DWORD typeMask;
        BYTE condition;
        BOOL expected;
    };
    const DWORD kVersion = VER_MAJORVERSION | VER_MINORVERSION | VER_SERVICEPACKMAJOR;
    const Case cases[] = {
        {"at least 6.1", 6, 1, 0, 0, 0, kVersion, VER_GREATER_EQUAL, TRUE},
        {"at least 10.0", 10, 0, 0, 0, 0, kVersion, VER_GREATER_EQUAL, TRUE},
        {"at least 10.1", 10, 1, 0, 0, 0, kVersion, VER_GREATER_EQUAL, FALSE},
        {"at least 10.0 SP1", 10, 0, 0, 1, 0, kVersion, VER_GREATER_EQUAL, FALSE},
        {"major decides: at least 6.5", 6, 5, 0, 0, 0, kVersion, VER_GREATER_EQUAL, TRUE},
        {"exactly 10.0", 10, 0, 0, 0, 0, kVersion, VER_EQUAL, TRUE},
        {"above 10.0", 10, 0, 0, 0, 0, kVersion, VER_GREATER, FALSE},
        {"below 11", 11, 0, 0, 0, 0, VER_MAJORVERSION, VER_LESS, TRUE},
        {"build at least 20348", 0, 0, 20348, 0, 0, VER_BUILDNUMBER, VER_GREATER_EQUAL, TRUE},
        {"build above 20348", 0, 0, 20348, 0, 0, VER_BUILDNUMBER, VER_GREATER, FALSE},
        {"a server", 0, 0, 0, 0, VER_NT_SERVER, VER_PRODUCT_TYPE, VER_EQUAL, TRUE},
        {"a workstation", 0, 0, 0, 0, VER_NT_WORKSTATION, VER_PRODUCT_TYPE, VER_EQUAL, FALSE},
    };
    for (const Case& c : cases) {
        OSVERSIONINFOEXW wanted = {};
        wanted.dwOSVersionInfoSize = sizeof wanted;
        wanted.dwMajorVersion = c.major;
        wanted.dwMinorVersion = c.minor;
        wanted.dwBuildNumber = c.build;
        wanted.wServicePackMajor = c.servicePack;
        wanted.wProductType = c.productType;
        ULONGLONG mask = 0;
        for (DWORD bit = 1; bit <= VER_PRODUCT_TYPE; bit <<= 1)
            if (c.typeMask & bit)
                mask = VerSetConditionMask(mask, bit, c.condition);
        SetLastError(0xdeadbeef);
        EXPECT_EQ(c.expected, VerifyVersionInfoW(&wanted, c.typeMask, mask)) << c.what;
        EXPECT_EQ(c.expected ? 0xdeadbeefu : static_cast<DWORD>(ERROR_OLD_WIN_VERSION),
                  GetLastError())
            << c.what;
    }
}

TEST_F(VersionTest, VerifyVersionInfoRefusesAnEmptyRequest) {
    OSVERSIONINFOEXW wanted = {};
    wanted.dwOSVersionInfoSize = sizeof wanted;
    SetLastError(0xdeadbeef);
    EXPECT_FALSE(
        VerifyVersionInfoW(&wanted, 0, VerSetConditionMask(0, VER_MAJORVERSION, VER_EQUAL)));
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER), GetLastError());
    SetLastError(0xdeadbeef);
    EXPECT_FALSE(VerifyVersionInfoW(&wanted, VER_MAJORVERSION, 0));
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER), GetLastError());
}

} // namespace
