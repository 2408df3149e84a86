// The user's proxy configuration as WinHTTP reports it, from HKCU's Internet Settings.
#include <cstring>

#include <gtest/gtest.h>

#include <windows.h>
#include <winhttp.h>

#include "platform/machine/RegistryKeys.h"
#include "platform/machine/RegistryStore.h"
#include "platform/machine/Text.h"
#include "platform/winhttp/ProxySettings.h"
#include "tests/support/FreshMachine.h"

namespace zktest {
namespace {

struct Setting {
    const char* name;
    DWORD type;
    std::string text; // for REG_SZ
    DWORD number = 0; // for REG_DWORD
};

void WriteInternetSettings(const std::vector<Setting>& settings) {
    std::shared_ptr<zk::machine::RegistryStore> registry;
    ASSERT_EQ(zk::machine::MachineRegistry(registry), ERROR_SUCCESS);
    zk::machine::KeyId key = 0;
    bool created = false;
    ASSERT_EQ(registry->CreateKey(
                  zk::machine::RegistryStore::kCurrentUser,
                  zk::machine::SplitStorePath(zk::winhttp::kUserInternetSettingsKey), key, created),
              ERROR_SUCCESS);
    for (const Setting& setting : settings) {
        std::vector<uint8_t> data;
        if (setting.type == REG_DWORD) {
            for (int i = 0; i < 4; ++i)
                data.push_back(static_cast<uint8_t>(setting.number >> (8 * i)));
        } else {
            data = zk::machine::Utf8ToUtf16Bytes(setting.text);
            data.push_back(0);
            data.push_back(0);
        }
        ASSERT_EQ(registry->SetValue(key, setting.name, setting.type, data), ERROR_SUCCESS);
    }
}

std::wstring Take(LPWSTR text) {
    if (text == nullptr)
        return L"(none)";
    std::wstring out = text;
    EXPECT_EQ(GlobalFree(text), nullptr);
    return out;
}

TEST(UserProxyConfig, ReportsTheStaticProxyOnlyWhenEnabled) {
    struct Case {
        const char* what;
        std::vector<Setting> settings;
        const wchar_t* proxy;
        const wchar_t* bypass;
        const wchar_t* autoConfig;
    };
    const Case cases[] = {
        {"enabled",
         {{"ProxyEnable", REG_DWORD, "", 1},
          {"ProxyServer", REG_SZ, "proxy:3128"},
          {"ProxyOverride", REG_SZ, "<local>"}},
         L"proxy:3128",
         L"<local>",
         L"(none)"},
        {"disabled",
         {{"ProxyEnable", REG_DWORD, "", 0}, {"ProxyServer", REG_SZ, "proxy:3128"}},
         L"(none)",
         L"(none)",
         L"(none)"},
        {"enabled without a server",
         {{"ProxyEnable", REG_DWORD, "", 1}},
         L"(none)",
         L"(none)",
         L"(none)"},
        {"script only",
         {{"AutoConfigURL", REG_SZ, "http://wpad/wpad.dat"}},
         L"(none)",
         L"(none)",
         L"http://wpad/wpad.dat"},
        {"empty key", {}, L"(none)", L"(none)", L"(none)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FreshMachine machine;
        WriteInternetSettings(c.settings);
        WINHTTP_CURRENT_USER_IE_PROXY_CONFIG config;
        std::memset(&config, 0xAB, sizeof config);
        ASSERT_TRUE(WinHttpGetIEProxyConfigForCurrentUser(&config));
        EXPECT_FALSE(config.fAutoDetect);
        EXPECT_EQ(Take(config.lpszProxy), c.proxy);
        EXPECT_EQ(Take(config.lpszProxyBypass), c.bypass);
        EXPECT_EQ(Take(config.lpszAutoConfigUrl), c.autoConfig);
    }
}

TEST(UserProxyConfig, MissingSettingsKeyIsNotFound) {
    FreshMachine machine;
    WINHTTP_CURRENT_USER_IE_PROXY_CONFIG config = {};
    SetLastError(0xdeadbeef);
    EXPECT_FALSE(WinHttpGetIEProxyConfigForCurrentUser(&config));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    SetLastError(0xdeadbeef);
    EXPECT_FALSE(WinHttpGetIEProxyConfigForCurrentUser(nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST(GlobalMemory, FreeingWhatWasNotHandedOutFails) {
    int local = 0;
    SetLastError(0xdeadbeef);
    EXPECT_EQ(GlobalFree(&local), static_cast<HGLOBAL>(&local));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_EQ(GlobalFree(nullptr), nullptr);
}

} // namespace
} // namespace zktest
