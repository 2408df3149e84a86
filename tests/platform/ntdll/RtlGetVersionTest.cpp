// RtlGetVersion: the machine's version in either structure, refusing any other size.
#include <gtest/gtest.h>

#include <windows.h>
#include <winternl.h>

#include "tests/support/FreshMachine.h"

namespace {

class RtlGetVersionTest : public zktest::MachineTest {};

TEST_F(RtlGetVersionTest, FillsEitherStructure) {
    RTL_OSVERSIONINFOW plain = {};
    plain.dwOSVersionInfoSize = sizeof plain;
    ASSERT_EQ(STATUS_SUCCESS, RtlGetVersion(&plain));
    EXPECT_EQ(10u, plain.dwMajorVersion);
    EXPECT_EQ(0u, plain.dwMinorVersion);
    EXPECT_EQ(20348u, plain.dwBuildNumber);
    EXPECT_EQ(0, plain.szCSDVersion[0]);

    RTL_OSVERSIONINFOEXW ex = {};
    ex.dwOSVersionInfoSize = sizeof ex;
    ex.wReserved = 0x55;
    ASSERT_EQ(STATUS_SUCCESS, RtlGetVersion(reinterpret_cast<PRTL_OSVERSIONINFOW>(&ex)));
    EXPECT_EQ(20348u, ex.dwBuildNumber);
    EXPECT_EQ(VER_NT_SERVER, ex.wProductType);
    EXPECT_EQ(0, ex.wServicePackMajor);
    EXPECT_EQ(0, ex.wReserved);
}

TEST_F(RtlGetVersionTest, RefusesOtherSizes) {
    for (DWORD size : {0u, static_cast<DWORD>(sizeof(RTL_OSVERSIONINFOW) - 1),
                       static_cast<DWORD>(sizeof(RTL_OSVERSIONINFOEXW) + 1)}) {
        RTL_OSVERSIONINFOEXW info = {};
        info.dwOSVersionInfoSize = size;
        EXPECT_EQ(STATUS_INVALID_PARAMETER,
                  RtlGetVersion(reinterpret_cast<PRTL_OSVERSIONINFOW>(&info)))
            << size;
        EXPECT_EQ(0u, info.dwMajorVersion) << size;
    }
}

} // namespace
