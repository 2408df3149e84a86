#include "tests/launcher/status/LauncherState.h"

#include <fstream>
#include <sstream>

#include "launcher/PublishedState.h"
#include "launcher/guest/GuestInfo.h"
#include "launcher/log/LauncherLog.h"

namespace zktest {

void LauncherState::Start(InstallType type) {
    Stop();
    machine_.reset();
    machine_ = std::make_unique<FreshMachine>();
    g_launchOptions = {type, INSTALL_TASK_NONE, nullptr, nullptr};
    InitLauncherLog();
    ASSERT_NE(GetLauncherLog(), nullptr);
    LogSetThreshold(GetLauncherLog(), 64);
    ASSERT_EQ(InitGuestInfo(), 0u);
    started_ = true;
}

void LauncherState::Stop() {
    if (started_)
        CloseLauncherLog();
    started_ = false;
}

void LauncherState::TearDown() {
    Stop();
    g_launchOptions = {};
    machine_.reset();
}

std::string LauncherState::LogText() {
    std::filesystem::path file;
    if (g_launchOptions.installType == FLEETX) {
        if (LauncherLogger* logger = GetLauncherLog(); logger != nullptr && logger->file != nullptr)
            std::fflush(logger->file);
        file = machine_->DriveC("Program Files/Ostrel/ZkLauncher/ZkLauncher.log");
    } else {
        file = machine_->root() / "vm" / "vm.log";
    }
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

int LauncherState::LogCount(const std::string& text) {
    std::string log = LogText();
    int count = 0;
    for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1))
        ++count;
    return count;
}

void LauncherState::SetLauncherValue(const char* name, DWORD type, const void* data, DWORD size) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, kLauncherRegistryKey, 0, nullptr,
                              REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(RegSetValueExA(key, name, 0, type, static_cast<const BYTE*>(data), size),
              ERROR_SUCCESS);
    RegCloseKey(key);
}

void LauncherState::CreateLauncherKey() {
    DWORD initialized = 3013;
    SetLauncherValue(kInstallStatusValue, REG_DWORD, &initialized, sizeof(initialized));
}

bool LauncherState::LauncherKeyExists() {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kLauncherRegistryKey, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    RegCloseKey(key);
    return true;
}

std::optional<DWORD> LauncherState::RegistryStatus() {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kLauncherRegistryKey, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return std::nullopt;
    DWORD type = 0;
    DWORD value = 0;
    DWORD size = sizeof(value);
    LSTATUS result = RegQueryValueExA(key, kInstallStatusValue, nullptr, &type,
                                      reinterpret_cast<BYTE*>(&value), &size);
    RegCloseKey(key);
    if (result != ERROR_SUCCESS || type != REG_DWORD || size != sizeof(value))
        return std::nullopt;
    return value;
}

void LauncherState::SetGuestInfo(const char* name, const char* value) {
    ASSERT_EQ(GuestInfoSetValue(name, value), GI_OK);
}

std::optional<std::string> LauncherState::GuestInfo(const char* name) {
    char* value = nullptr;
    uint64_t length = 0;
    if (GuestInfoGetValue(name, &value, &length) != GI_OK)
        return std::nullopt;
    std::string text = value != nullptr ? value : "";
    GuestInfoFreeValue(value);
    return text;
}

} // namespace zktest
