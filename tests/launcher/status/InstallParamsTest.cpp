// Reading the install parameters from guest info, and the company code kept out of the log.
#include <gtest/gtest.h>

#include <string>

#include "launcher/InstallParams.h"
#include "launcher/SecretMask.h"
#include "launcher/guest/GuestInfo.h"
#include "launcher/log/LauncherLog.h"
#include "tests/launcher/status/LauncherState.h"

namespace {

class InstallParams : public zktest::LauncherState {
protected:
    char sentinel[1] = {};
    char* value = sentinel;
};

struct Param {
    InstallParam param;
    const char* variable;
    const char* value;
};

const Param kParams[] = {
    {PARAM_CONFIG_URL, "Zk/.ConfigUrl", "https://cfg.example.test/blob"},
    {PARAM_COMPANY_CODE, "Zk/.CompanyCode", "ACME-7f3c91"},
    {PARAM_SENSOR_URL, "Zk/.SensorUrl", "https://pkg.example.test/Sensor_Setup.msi"},
    {PARAM_PROXY_SERVER, "Zk/.ProxyServer", "proxy.example.test:3128"},
    {PARAM_THUMBPRINT, "Zk/.Thumbprint",
     "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08"},
};

TEST_F(InstallParams, ReadsEachParameterFromItsVariable) {
    ASSERT_NO_FATAL_FAILURE(Start(GUESTKIT));
    for (const Param& p : kParams)
        SetGuestInfo(p.variable, p.value);
    for (const Param& p : kParams) {
        SCOPED_TRACE(p.variable);
        value = sentinel;
        ASSERT_EQ(GetInstallParam(p.param, &value), 0u);
        ASSERT_NE(value, sentinel);
        EXPECT_STREQ(value, p.value);
        GuestInfoFreeValue(value);
    }
}

TEST_F(InstallParams, DebugLineShowsEveryValueButTheCompanyCode) {
    ASSERT_NO_FATAL_FAILURE(Start(GUESTKIT));
    // At DEBUG, as "launcher_log_level" = 16 sets it, the secret must appear nowhere.
    LogSetThreshold(GetLauncherLog(), DEBUG);
    for (const Param& p : kParams) {
        SCOPED_TRACE(p.variable);
        SetGuestInfo(p.variable, p.value);
        ASSERT_EQ(GetInstallParam(p.param, &value), 0u);
        GuestInfoFreeValue(value);
        std::string shown = p.param == PARAM_COMPANY_CODE ? kSecretMask : p.value;
        EXPECT_EQ(LogCount(std::string("DEBUG: GetInstallParam : Got GuestInfo key ") + p.variable +
                           " value " + shown + "\n"),
                  1);
    }
    EXPECT_EQ(LogText().find("ACME-7f3c91"), std::string::npos) << LogText();
}

TEST_F(InstallParams, CompanyCodeStaysOutOfTheLogAtEveryLevel) {
    ASSERT_NO_FATAL_FAILURE(Start(GUESTKIT));
    // TRACE shows every guest-info command and reply; the secret must not ride along.
    LogSetThreshold(GetLauncherLog(), 64);
    SetGuestInfo("Zk/.CompanyCode", "ACME-7f3c91");
    ASSERT_EQ(GetInstallParam(PARAM_COMPANY_CODE, &value), 0u);
    EXPECT_STREQ(value, "ACME-7f3c91");
    GuestInfoFreeValue(value);
    ASSERT_EQ(GuestInfoSetValue("Zk/.CompanyCode", "ACME-7f3c91"), GI_OK);

    EXPECT_EQ(LogText().find("ACME-7f3c91"), std::string::npos) << LogText();
    EXPECT_EQ(LogCount("TRACE: _GuestInfoCmd : Executing guestInfo cmd: info-get "
                       "guestinfo.Zk/.CompanyCode\n"),
              1);
    // Set twice: by the fixture and by the test itself.
    EXPECT_EQ(LogCount("TRACE: _GuestInfoCmd : Executing guestInfo cmd: info-set "
                       "guestinfo.Zk/.CompanyCode ********\n"),
              2);
    EXPECT_EQ(LogCount("TRACE: _GuestInfoCmd : Received guestInfo cmd 'info-get "
                       "guestinfo.Zk/.CompanyCode' reply: '********'\n"),
              1);
    // Other variables are still shown as they are.
    SetGuestInfo("Zk/.SensorUrl", "https://pkg.example.test/a.msi");
    ASSERT_EQ(GetInstallParam(PARAM_SENSOR_URL, &value), 0u);
    GuestInfoFreeValue(value);
    EXPECT_EQ(LogCount("TRACE: _GuestInfoCmd : Received guestInfo cmd 'info-get "
                       "guestinfo.Zk/.SensorUrl' reply: '1 https://pkg.example.test/a.msi'\n"),
              1);
}

TEST_F(InstallParams, AbsentOrEmptyVariableIsNoMoreItems) {
    for (bool setEmpty : {false, true}) {
        SCOPED_TRACE(setEmpty ? "empty" : "absent");
        ASSERT_NO_FATAL_FAILURE(Start(GUESTKIT));
        if (setEmpty)
            SetGuestInfo("Zk/.ProxyServer", nullptr);
        value = sentinel;
        EXPECT_EQ(GetInstallParam(PARAM_PROXY_SERVER, &value),
                  static_cast<DWORD>(ERROR_NO_MORE_ITEMS));
        EXPECT_EQ(value, sentinel);
        EXPECT_EQ(
            LogCount("ERROR: GetInstallParam : Failed to get Sensor Zk/.ProxyServer from guestinfo "
                     "259\n"),
            1);
    }
}

TEST_F(InstallParams, UnknownParameterIsRefusedWithoutALogLine) {
    ASSERT_NO_FATAL_FAILURE(Start(GUESTKIT));
    std::string before = LogText();
    for (int number : {0, 6, -1, 1000}) {
        SCOPED_TRACE(number);
        EXPECT_EQ(GetInstallParam(static_cast<InstallParam>(number), &value),
                  static_cast<DWORD>(ERROR_INVALID_PARAMETER));
        EXPECT_EQ(value, sentinel);
    }
    EXPECT_EQ(LogText(), before);
}

TEST_F(InstallParams, OnlyGuestKitHasParameters) {
    for (InstallType type : {FLEETX, INSTALL_TYPE_NONE}) {
        SCOPED_TRACE(type);
        ASSERT_NO_FATAL_FAILURE(Start(type));
        for (const Param& p : kParams)
            SetGuestInfo(p.variable, p.value);
        for (const Param& p : kParams) {
            EXPECT_EQ(GetInstallParam(p.param, &value), static_cast<DWORD>(ERROR_UNSUPPORTED_TYPE))
                << p.variable;
            EXPECT_EQ(value, sentinel);
        }
        EXPECT_EQ(LogCount("DEBUG: GetInstallParam : Invalid installtype is set\n"), 5);
    }
}

} // namespace
