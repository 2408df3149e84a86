// zkmachine proxy: the user's static proxy (HKCU Internet Settings) and, with --winhttp, the
// machine's WinHTTP proxy, as Internet Options and "netsh winhttp set proxy" keep them.
#include <cstdio>
#include <cstdlib>

#include "platform/machine/RegistryKeys.h"
#include "platform/machine/Text.h"
#include "platform/winhttp/ProxySettings.h"
#include "tools/zkmachine/Command.h"
#include "tools/zkmachine/MachineAccess.h"

namespace zkmachine {

namespace {

using zk::machine::KeyId;
using zk::machine::RegistryStore;

// host:port with a host free of blanks and list separators and a port from 1 to 65535.
bool ValidProxy(const std::string& text) {
    const size_t colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 == text.size())
        return false;
    for (char c : text.substr(0, colon))
        if (c == ' ' || c == ';' || c == '=' || c == '\t' || c == ',')
            return false;
    const std::string port = text.substr(colon + 1);
    if (port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos)
        return false;
    const unsigned long number = std::strtoul(port.c_str(), nullptr, 10);
    return number >= 1 && number <= 65535;
}

std::vector<uint8_t> Dword(DWORD value) {
    std::vector<uint8_t> out;
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(value >> (8 * i)));
    return out;
}

int Check(LONG error) {
    return error == ERROR_SUCCESS ? 0 : Fail(RegistryErrorText(error));
}

int SetUser(RegistryStore& registry, const std::string* server) {
    KeyId key = 0;
    bool created = false;
    LONG error = registry.CreateKey(
        RegistryStore::kCurrentUser,
        zk::machine::SplitStorePath(zk::winhttp::kUserInternetSettingsKey), key, created);
    if (error == ERROR_SUCCESS)
        error = registry.SetValue(key, "ProxyEnable", REG_DWORD, Dword(server != nullptr ? 1 : 0));
    if (error == ERROR_SUCCESS && server != nullptr) {
        std::vector<uint8_t> text = zk::machine::Utf8ToUtf16Bytes(*server);
        text.push_back(0);
        text.push_back(0);
        error = registry.SetValue(key, "ProxyServer", REG_SZ, text);
    }
    if (error == ERROR_SUCCESS && server == nullptr) {
        error = registry.DeleteValue(key, "ProxyServer");
        if (error == ERROR_FILE_NOT_FOUND)
            error = ERROR_SUCCESS;
    }
    return Check(error);
}

int SetMachine(RegistryStore& registry, const std::string* server) {
    KeyId key = 0;
    bool created = false;
    LONG error = registry.CreateKey(
        RegistryStore::kLocalMachine,
        zk::machine::SplitStorePath(zk::winhttp::kMachineConnectionsKey), key, created);
    // The change counter goes up with every change, as netsh's does.
    DWORD counter = 0;
    zk::machine::RegValue old;
    if (error == ERROR_SUCCESS &&
        registry.GetValue(key, zk::winhttp::kWinHttpSettingsValue, old) == ERROR_SUCCESS &&
        old.data.size() >= 8)
        counter = (static_cast<DWORD>(old.data[4]) | old.data[5] << 8 | old.data[6] << 16 |
                   static_cast<DWORD>(old.data[7]) << 24) +
                  1;
    zk::winhttp::ProxyConfig config;
    if (server != nullptr)
        config = {true, *server, ""};
    if (error == ERROR_SUCCESS)
        error = registry.SetValue(key, zk::winhttp::kWinHttpSettingsValue, REG_BINARY,
                                  zk::winhttp::EncodeWinHttpSettings(config, counter));
    return Check(error);
}

int Show() {
    const zk::winhttp::UserProxySettings user = zk::winhttp::ReadUserProxySettings();
    if (user.proxyEnable != 0 && !user.proxyServer.empty())
        std::printf("user: %s\n", user.proxyServer.c_str());
    else
        std::printf("user: direct\n");
    const zk::winhttp::ProxyConfig machine = zk::winhttp::MachineWinHttpProxy();
    std::printf("winhttp: %s\n", machine.useProxy ? machine.servers.c_str() : "direct");
    return 0;
}

constexpr const char* kUsage =
    "usage: proxy set [--winhttp] HOST:PORT | proxy clear [--winhttp] | proxy show";

int RunProxy(const Arguments& args) {
    if (args.size() == 1 && args[0] == "show")
        return Show();
    const bool winhttp = args.size() >= 2 && args[1] == "--winhttp";
    const size_t expected = (args.empty() || args[0] == "clear" ? 1 : 2) + (winhttp ? 1 : 0);
    if (args.empty() || args.size() != expected || (args[0] != "set" && args[0] != "clear"))
        return Fail(kUsage);
    const std::string* server = nullptr;
    if (args[0] == "set") {
        server = &args.back();
        if (!ValidProxy(*server))
            return Fail("'" + *server + "' is not HOST:PORT");
    }
    std::shared_ptr<RegistryStore> registry;
    if (int status = OpenMachineRegistry(registry); status != 0)
        return status;
    return winhttp ? SetMachine(*registry, server) : SetUser(*registry, server);
}

const CommandRegistration registration({
    "proxy",
    "proxy set HOST:PORT         the user's static proxy (Internet Settings), enabled\n"
    "proxy set --winhttp HOST:PORT  the machine's WinHTTP proxy\n"
    "proxy clear [--winhttp]     back to a direct connection\n"
    "proxy show                  both settings",
    RunProxy,
});

} // namespace

} // namespace zkmachine
