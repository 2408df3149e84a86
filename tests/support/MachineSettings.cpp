#include "tests/support/MachineSettings.h"

#include <gtest/gtest.h>

#include "platform/machine/RegistryKeys.h"
#include "platform/machine/RegistryStore.h"
#include "platform/machine/Text.h"
#include "platform/winhttp/ProxySettings.h"

namespace zktest {

namespace {
zk::machine::KeyId CreateKey(zk::machine::RegistryStore& registry, zk::machine::KeyId root,
                             const char* path) {
    zk::machine::KeyId key = 0;
    bool created = false;
    EXPECT_EQ(registry.CreateKey(root, zk::machine::SplitStorePath(path), key, created),
              ERROR_SUCCESS)
        << path;
    return key;
}

std::vector<uint8_t> Dword(DWORD value) {
    std::vector<uint8_t> out;
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(value >> (8 * i)));
    return out;
}

std::vector<uint8_t> Text(const std::string& text) {
    std::vector<uint8_t> out = zk::machine::Utf8ToUtf16Bytes(text);
    out.push_back(0);
    out.push_back(0);
    return out;
}

std::shared_ptr<zk::machine::RegistryStore> Registry() {
    std::shared_ptr<zk::machine::RegistryStore> registry;
    EXPECT_EQ(zk::machine::MachineRegistry(registry), ERROR_SUCCESS);
    return registry;
}
} // namespace

void SetWindowsVersion(DWORD major, DWORD minor, DWORD build) {
    auto registry = Registry();
    ASSERT_NE(registry, nullptr);
    const auto key = CreateKey(*registry, zk::machine::RegistryStore::kLocalMachine,
                               zk::machine::kCurrentVersionKey);
    EXPECT_EQ(registry->SetValue(key, "CurrentMajorVersionNumber", REG_DWORD, Dword(major)),
              ERROR_SUCCESS);
    EXPECT_EQ(registry->SetValue(key, "CurrentMinorVersionNumber", REG_DWORD, Dword(minor)),
              ERROR_SUCCESS);
    EXPECT_EQ(registry->SetValue(key, "CurrentBuildNumber", REG_SZ, Text(std::to_string(build))),
              ERROR_SUCCESS);
}

void SetMachineWinHttpProxy(const std::string& servers, const std::string& bypass) {
    auto registry = Registry();
    ASSERT_NE(registry, nullptr);
    const auto key = CreateKey(*registry, zk::machine::RegistryStore::kLocalMachine,
                               zk::winhttp::kMachineConnectionsKey);
    EXPECT_EQ(registry->SetValue(key, zk::winhttp::kWinHttpSettingsValue, REG_BINARY,
                                 zk::winhttp::EncodeWinHttpSettings({true, servers, bypass}, 1)),
              ERROR_SUCCESS);
}

void SetUserProxy(DWORD enable, const std::string& server) {
    auto registry = Registry();
    ASSERT_NE(registry, nullptr);
    const auto key = CreateKey(*registry, zk::machine::RegistryStore::kCurrentUser,
                               zk::winhttp::kUserInternetSettingsKey);
    EXPECT_EQ(registry->SetValue(key, "ProxyEnable", REG_DWORD, Dword(enable)), ERROR_SUCCESS);
    EXPECT_EQ(registry->SetValue(key, "ProxyServer", REG_SZ, Text(server)), ERROR_SUCCESS);
}

} // namespace zktest
