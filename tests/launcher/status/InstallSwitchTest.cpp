// The registry switch that disables installation: only a 4-byte 1 disables it.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "launcher/InstallSwitch.h"
#include "launcher/PublishedState.h"
#include "tests/launcher/status/LauncherState.h"

namespace {

class InstallSwitch : public zktest::LauncherState {};

TEST_F(InstallSwitch, OnlyTheNumberOneDisables) {
    struct Case {
        const char* what;
        bool withKey;
        bool withValue;
        DWORD type;
        std::vector<BYTE> data;
        bool disabled;
        const char* logged; // the DEBUG line's error code, or null when nothing is logged
    };
    const Case cases[] = {
        {"DWORD 1", true, true, REG_DWORD, {1, 0, 0, 0}, true, nullptr},
        {"DWORD 2", true, true, REG_DWORD, {2, 0, 0, 0}, false, nullptr},
        {"DWORD 0", true, true, REG_DWORD, {0, 0, 0, 0}, false, nullptr},
        {"DWORD 0x101", true, true, REG_DWORD, {1, 1, 0, 0}, false, nullptr},
        {"string \"1\"", true, true, REG_SZ, {'1', 0}, false, nullptr},
        // The type is not looked at: four bytes reading as 1 disable whatever their type.
        {"binary 01 00 00 00", true, true, REG_BINARY, {1, 0, 0, 0}, true, nullptr},
        {"QWORD 1", true, true, REG_QWORD, {1, 0, 0, 0, 0, 0, 0, 0}, false, "234"},
        {"no value", true, false, REG_NONE, {}, false, "2"},
        {"no key", false, false, REG_NONE, {}, false, "2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NO_FATAL_FAILURE(Start(GUESTKIT));
        if (c.withKey)
            CreateLauncherKey();
        if (c.withValue)
            SetLauncherValue(kDisableInstallValue, c.type, c.data.data(),
                             static_cast<DWORD>(c.data.size()));

        EXPECT_EQ(IsSensorInstallDisabled(), c.disabled);
        std::string line = "DEBUG: IsSensorInstallDisabled : Failed to read key DisableZKInstall "
                           "from registry error code ";
        if (c.logged != nullptr)
            EXPECT_EQ(LogCount(line + c.logged + "\n"), 1) << LogText();
        else
            EXPECT_EQ(LogCount(line), 0) << LogText();
    }
}

} // namespace
