// Where WinHTTP's proxies come from: the machine's WinHTTP setting (HKLM, the binary value that
// "netsh winhttp set proxy" writes), the user's static proxy (HKCU Internet Settings), or the
// caller. Nothing is read from the process environment.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <windows.h>

namespace zk::winhttp {

inline constexpr const char* kUserInternetSettingsKey =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";
inline constexpr const char* kMachineConnectionsKey =
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\Connections";
inline constexpr const char* kWinHttpSettingsValue = "WinHttpSettings";

struct ProxyConfig {
    bool useProxy = false;
    std::string servers; // WinHTTP's proxy list: "host:port" or "http=host:port;https=..."
    std::string bypass;  // "<local>;*.example.com"
};

struct UserProxySettings {
    bool keyExists = false;
    DWORD proxyEnable = 0;
    std::string proxyServer;
    std::string proxyOverride;
    std::string autoConfigUrl;
};

// The machine's WinHTTP setting; direct when there is none or it cannot be read.
ProxyConfig MachineWinHttpProxy();
UserProxySettings ReadUserProxySettings();
// The user's static proxy when it is enabled, else the machine's WinHTTP setting.
ProxyConfig AutomaticProxy();

// The WinHttpSettings value: structure size 0x18, a change counter, flags (1 direct, 3 proxy),
// then the proxy list and the bypass list, each as a byte count and narrow text.
std::vector<uint8_t> EncodeWinHttpSettings(const ProxyConfig& config, DWORD counter);
bool DecodeWinHttpSettings(const std::vector<uint8_t>& blob, ProxyConfig& out);

// The proxy URL libcurl gets for a request to `host` ("http://server:port"), or "" for a direct
// connection: the list's entry for the scheme, else its entry without a scheme, unless the host
// matches the bypass list.
std::string ProxyForRequest(const ProxyConfig& config, bool secure, const std::string& host);

} // namespace zk::winhttp
