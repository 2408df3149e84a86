// `zkmachine status`: the install status the launcher published, from the registry and from guest
// info, each with its name.
#include <windows.h>

#include <charconv>
#include <cstdio>
#include <optional>
#include <string>

#include "launcher/InstallStatus.h"
#include "launcher/PublishedState.h"
#include "platform/hypervisor/GuestInfoStore.h"
#include "platform/hypervisor/VmFiles.h"
#include "tools/zkmachine/Command.h"

namespace zkmachine {

namespace {

// "3013 STATUS_LAUNCHER_INITIALIZED"; a value outside the launcher's table is a final installer
// result.
std::string Describe(DWORD status) {
    const char* name = InstallStatusName(status);
    return std::to_string(status) + " " + (name != nullptr ? name : "(installer result)");
}

std::string RegistryLine() {
    HKEY key = nullptr;
    LSTATUS result = RegOpenKeyExA(HKEY_LOCAL_MACHINE, kLauncherRegistryKey, 0, KEY_READ, &key);
    if (result == ERROR_FILE_NOT_FOUND)
        return std::string("none (no key HKEY_LOCAL_MACHINE\\") + kLauncherRegistryKey + ")";
    if (result != ERROR_SUCCESS)
        return "unreadable (registry error " + std::to_string(result) + ")";
    DWORD type = REG_NONE;
    DWORD status = 0;
    DWORD size = sizeof(status);
    result = RegQueryValueExA(key, kInstallStatusValue, nullptr, &type,
                              reinterpret_cast<BYTE*>(&status), &size);
    RegCloseKey(key);
    if (result == ERROR_FILE_NOT_FOUND)
        return std::string("none (no value ") + kInstallStatusValue + ")";
    if (result != ERROR_SUCCESS && result != ERROR_MORE_DATA)
        return "unreadable (registry error " + std::to_string(result) + ")";
    if (result == ERROR_MORE_DATA || type != REG_DWORD || size != sizeof(status))
        return std::string("not a REG_DWORD (") + kInstallStatusValue + " has type " +
               std::to_string(type) + ")";
    return Describe(status);
}

std::string GuestInfoLine() {
    zk::hypervisor::GuestInfoStore store(
        zk::hypervisor::GuestInfoDbPath(zk::hypervisor::VmDirectory()));
    std::optional<std::string> text = store.Get(kInstallStatusVariable);
    if (!text || text->empty())
        return std::string("none (") + kInstallStatusVariable + " has no value)";
    // The launcher writes signed decimal text; a DWORD at or above 0x80000000 reads negative.
    int32_t number = 0;
    auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), number);
    if (error != std::errc() || end != text->data() + text->size())
        return "not a number ('" + *text + "')";
    return Describe(static_cast<DWORD>(number));
}

int Run(const Arguments& args) {
    if (!args.empty())
        return Fail("status takes no arguments");
    std::printf("registry:   %s\n", RegistryLine().c_str());
    std::printf("guest info: %s\n", GuestInfoLine().c_str());
    return 0;
}

const CommandRegistration registration({
    "status",
    "status                                           the install status in the registry and in "
    "guest info",
    Run,
});

} // namespace

} // namespace zkmachine
