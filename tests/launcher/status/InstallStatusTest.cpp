// Publishing the install status: where each install type sends it, and in what form.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>

#include "launcher/InstallStatus.h"
#include "launcher/PublishedState.h"
#include "platform/hypervisor/Faults.h"
#include "platform/hypervisor/VmFiles.h"
#include "tests/launcher/status/LauncherState.h"

namespace {

using zktest::LauncherState;

TEST(InstallStatusText, IsSignedDecimal) {
    struct Case {
        DWORD status;
        const char* text;
    };
    const Case cases[] = {
        {0, "0"},
        {3027, "3027"},
        {0x7FFFFFFF, "2147483647"},
        {0x80000000, "-2147483648"},
        {0x80070005, "-2147024891"},
        {0xFFFFFFFF, "-1"},
    };
    for (const Case& c : cases) {
        char text[kInstallStatusTextSize];
        std::memset(text, 'x', sizeof(text));
        EXPECT_EQ(FormatInstallStatusText(c.status, text), static_cast<int>(std::strlen(c.text)));
        EXPECT_STREQ(text, c.text) << c.status;
    }
}

TEST(InstallStatusNames, NameEveryPublishedStatusAndNothingElse) {
    struct Case {
        DWORD status;
        const char* name; // null: not one of the launcher's own
    };
    const Case cases[] = {
        {3013, "STATUS_LAUNCHER_INITIALIZED"},
        {3014, "STATUS_INSTALL_STARTED"},
        {3015, "STATUS_MSI_DOWNLOADED"},
        {3016, "STATUS_MSI_DOWNLOAD_FAILED"},
        {3017, "STATUS_CONFIG_DOWNLOADED"},
        {3018, "STATUS_CONFIG_DOWNLOAD_FAILED"},
        {3019, "STATUS_MSI_SIGNATURE_FAILED"},
        {3020, "STATUS_MSI_SIGNATURE_VERIFIED"},
        {3021, "STATUS_CONFIG_VERIFY_FAILED"},
        {3022, "STATUS_CONFIG_VERIFIED"},
        {3023, nullptr},
        {3024, nullptr},
        {3025, "STATUS_INSTALL_DISABLED"},
        {3026, "STATUS_ALREADY_INSTALLED"},
        {3027, "STATUS_INSTALL_SUCCEEDED"},
        {3028, nullptr},
        {3029, nullptr},
        {3030, "STATUS_DOWNLOAD_DIR_FAILED"},
        {3012, nullptr},
        {3031, nullptr},
        {0, nullptr},
        {1603, nullptr},
        {3010, nullptr},
    };
    for (const Case& c : cases) {
        const char* name = InstallStatusName(c.status);
        if (c.name == nullptr)
            EXPECT_EQ(name, nullptr) << c.status;
        else
            EXPECT_STREQ(name, c.name) << c.status;
    }
}

class PublishedStatus : public LauncherState {};

TEST_F(PublishedStatus, GoesWhereTheInstallTypeSays) {
    struct Case {
        InstallType type;
        DWORD status;
        DWORD result;
        std::optional<DWORD> registry;    // what the registry holds afterwards
        std::optional<std::string> guest; // what guest info holds afterwards
    };
    const Case cases[] = {
        {GUESTKIT, 3027, 0, 3027, "3027"},
        {GUESTKIT, 3010, 0, 3010, "3010"},
        {GUESTKIT, 0x80070643, 0, 0x80070643, "-2147023293"},
        {FLEETX, 3027, 0, 3027, "untouched"},
        {INSTALL_TYPE_NONE, 3027, ERROR_UNSUPPORTED_TYPE, 3013, "untouched"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << ", status " << c.status);
        ASSERT_NO_FATAL_FAILURE(Start(c.type));
        CreateLauncherKey();
        SetGuestInfo(kInstallStatusVariable, "untouched");

        EXPECT_EQ(SetInstallProgress(c.status), c.result);
        EXPECT_EQ(RegistryStatus(), c.registry);
        EXPECT_EQ(GuestInfo(kInstallStatusVariable), c.guest);
        if (c.result == ERROR_UNSUPPORTED_TYPE)
            EXPECT_EQ(LogCount("ERROR: SetInstallProgress : Invalid installation type selected\n"),
                      1);
        else
            EXPECT_EQ(LogCount("DEBUG: SetInstallProgress : Set REG install progress " +
                               std::to_string(c.status) + "\n"),
                      1);
    }
}

TEST_F(PublishedStatus, GuestKitLogsTheGuestInfoWrite) {
    ASSERT_NO_FATAL_FAILURE(Start(GUESTKIT));
    CreateLauncherKey();
    EXPECT_EQ(SetInstallProgress(3015), 0u);
    EXPECT_EQ(LogCount("DEBUG: SetInstallProgress : Set guestInfo install progress 3015\n"), 1);
    EXPECT_EQ(LogCount("DEBUG: _SetRegInstallProgress : Set REG install progress 3015\n"), 1);
}

TEST_F(PublishedStatus, MissingKeyIsNeverCreated) {
    for (InstallType type : {GUESTKIT, FLEETX}) {
        SCOPED_TRACE(type);
        ASSERT_NO_FATAL_FAILURE(Start(type));

        EXPECT_EQ(SetInstallProgress(3014), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
        EXPECT_FALSE(LauncherKeyExists());
        EXPECT_EQ(LogCount("ERROR: _SetRegInstallProgress : RegOpenKeyA failed with error 2\n"), 1);
        EXPECT_EQ(LogCount("ERROR: SetInstallProgress : Setting REG install progress failed- 2\n"),
                  1);
        // Guest info is written before the registry is tried.
        EXPECT_EQ(GuestInfo(kInstallStatusVariable),
                  type == GUESTKIT ? std::optional<std::string>("3014") : std::nullopt);
    }
}

TEST_F(PublishedStatus, ARefusedGuestInfoWriteStillReachesTheRegistry) {
    ASSERT_NO_FATAL_FAILURE(Start(GUESTKIT));
    CreateLauncherKey();
    SetGuestInfo(kInstallStatusVariable, "3014");
    zk::hypervisor::AddFault(
        zk::hypervisor::VmDirectory(),
        {zk::hypervisor::FaultKind::Reply, zk::hypervisor::ANY_STEP, 1, "0 Refused"});

    EXPECT_EQ(SetInstallProgress(3015), 0u);
    EXPECT_EQ(RegistryStatus(), std::optional<DWORD>(3015));
    EXPECT_EQ(GuestInfo(kInstallStatusVariable), std::optional<std::string>("3014"));
    EXPECT_EQ(LogCount("ERROR: SetInstallProgress : Set guestinfo Zk.InstallStatus failed 31\n"), 1)
        << LogText();
    EXPECT_EQ(LogCount("DEBUG: SetInstallProgress : Set guestInfo install progress"), 0);
    EXPECT_EQ(LogCount("DEBUG: SetInstallProgress : Set REG install progress 3015\n"), 1);
}

} // namespace
