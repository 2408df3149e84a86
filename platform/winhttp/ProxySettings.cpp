#include "platform/winhttp/ProxySettings.h"

#include <algorithm>
#include <cctype>

#include "platform/machine/RegistryKeys.h"
#include "platform/machine/RegistryStore.h"
#include "platform/machine/Text.h"

namespace zk::winhttp {

namespace {
constexpr DWORD kSettingsStructSize = 0x18;
constexpr DWORD kFlagDirect = 0x1;
constexpr DWORD kFlagProxy = 0x2;

bool ReadValue(machine::KeyId root, const char* path, const char* name, machine::RegValue& out,
               bool* keyExists = nullptr) {
    std::shared_ptr<machine::RegistryStore> registry;
    machine::KeyId key = 0;
    if (machine::MachineRegistry(registry) != ERROR_SUCCESS ||
        registry->FindKey(root, machine::SplitStorePath(path), key) != ERROR_SUCCESS)
        return false;
    if (keyExists != nullptr)
        *keyExists = true;
    return registry->GetValue(key, name, out) == ERROR_SUCCESS;
}

std::string StringOf(const machine::RegValue& value) {
    if (value.type != REG_SZ && value.type != REG_EXPAND_SZ)
        return {};
    std::string text = machine::Utf16BytesToUtf8(value.data.data(), value.data.size());
    return text.substr(0, text.find('\0'));
}

void PutDword(std::vector<uint8_t>& out, DWORD value) {
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

bool GetDword(const std::vector<uint8_t>& blob, size_t& at, DWORD& out) {
    if (at > blob.size() || blob.size() - at < 4)
        return false;
    out = static_cast<DWORD>(blob[at]) | static_cast<DWORD>(blob[at + 1]) << 8 |
          static_cast<DWORD>(blob[at + 2]) << 16 | static_cast<DWORD>(blob[at + 3]) << 24;
    at += 4;
    return true;
}

bool GetText(const std::vector<uint8_t>& blob, size_t& at, std::string& out) {
    DWORD size = 0;
    if (!GetDword(blob, at, size) || blob.size() - at < size)
        return false;
    out.assign(blob.begin() + static_cast<long>(at), blob.begin() + static_cast<long>(at + size));
    at += size;
    return true;
}

std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

std::vector<std::string> SplitList(const std::string& list) {
    std::vector<std::string> out;
    std::string current;
    for (char c : list) {
        if (c == ';' || c == ' ' || c == '\t' || c == ',') {
            if (!current.empty())
                out.push_back(current);
            current.clear();
        } else {
            current.push_back(c);
        }
    }
    if (!current.empty())
        out.push_back(current);
    return out;
}

// Case-insensitive match with * standing for any run of characters.
bool Matches(const std::string& pattern, const std::string& text) {
    size_t p = 0, t = 0, star = std::string::npos, mark = 0;
    while (t < text.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            mark = t;
        } else if (p < pattern.size() && std::tolower(static_cast<unsigned char>(pattern[p])) ==
                                             std::tolower(static_cast<unsigned char>(text[t]))) {
            ++p;
            ++t;
        } else if (star != std::string::npos) {
            p = star + 1;
            t = ++mark;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

bool Bypassed(const std::string& bypass, const std::string& host) {
    for (const std::string& entry : SplitList(bypass)) {
        if (Lower(entry) == "<local>") {
            if (host.find('.') == std::string::npos && host.find(':') == std::string::npos)
                return true;
        } else if (Matches(entry, host)) {
            return true;
        }
    }
    return false;
}
} // namespace

ProxyConfig MachineWinHttpProxy() {
    machine::RegValue value;
    ProxyConfig config;
    if (!ReadValue(machine::RegistryStore::kLocalMachine, kMachineConnectionsKey,
                   kWinHttpSettingsValue, value) ||
        !DecodeWinHttpSettings(value.data, config))
        return ProxyConfig{};
    return config;
}

UserProxySettings ReadUserProxySettings() {
    UserProxySettings settings;
    machine::RegValue value;
    if (ReadValue(machine::RegistryStore::kCurrentUser, kUserInternetSettingsKey, "ProxyEnable",
                  value, &settings.keyExists) &&
        value.type == REG_DWORD && value.data.size() == 4)
        settings.proxyEnable = static_cast<DWORD>(value.data[0]) | value.data[1] << 8 |
                               value.data[2] << 16 | static_cast<DWORD>(value.data[3]) << 24;
    if (!settings.keyExists)
        return settings;
    if (ReadValue(machine::RegistryStore::kCurrentUser, kUserInternetSettingsKey, "ProxyServer",
                  value))
        settings.proxyServer = StringOf(value);
    if (ReadValue(machine::RegistryStore::kCurrentUser, kUserInternetSettingsKey, "ProxyOverride",
                  value))
        settings.proxyOverride = StringOf(value);
    if (ReadValue(machine::RegistryStore::kCurrentUser, kUserInternetSettingsKey, "AutoConfigURL",
                  value))
        settings.autoConfigUrl = StringOf(value);
    return settings;
}

ProxyConfig AutomaticProxy() {
    UserProxySettings user = ReadUserProxySettings();
    if (user.proxyEnable != 0 && !user.proxyServer.empty())
        return ProxyConfig{true, user.proxyServer, user.proxyOverride};
    return MachineWinHttpProxy();
}

std::vector<uint8_t> EncodeWinHttpSettings(const ProxyConfig& config, DWORD counter) {
    std::vector<uint8_t> out;
    PutDword(out, kSettingsStructSize);
    PutDword(out, counter);
    PutDword(out, config.useProxy ? (kFlagDirect | kFlagProxy) : kFlagDirect);
    const std::string servers = config.useProxy ? config.servers : std::string();
    const std::string bypass = config.useProxy ? config.bypass : std::string();
    PutDword(out, static_cast<DWORD>(servers.size()));
    out.insert(out.end(), servers.begin(), servers.end());
    PutDword(out, static_cast<DWORD>(bypass.size()));
    out.insert(out.end(), bypass.begin(), bypass.end());
    return out;
}

bool DecodeWinHttpSettings(const std::vector<uint8_t>& blob, ProxyConfig& out) {
    out = ProxyConfig{};
    size_t at = 0;
    DWORD structSize = 0, counter = 0, flags = 0;
    std::string servers, bypass;
    if (!GetDword(blob, at, structSize) || !GetDword(blob, at, counter) ||
        !GetDword(blob, at, flags) || !GetText(blob, at, servers))
        return false;
    if (at < blob.size() && !GetText(blob, at, bypass))
        return false;
    out.useProxy = (flags & kFlagProxy) != 0 && !servers.empty();
    if (out.useProxy) {
        out.servers = servers;
        out.bypass = bypass;
    }
    return true;
}

std::string ProxyForRequest(const ProxyConfig& config, bool secure, const std::string& host) {
    if (!config.useProxy || Bypassed(config.bypass, host))
        return {};
    const std::string wanted = secure ? "https" : "http";
    std::string generic, specific;
    for (const std::string& entry : SplitList(config.servers)) {
        const size_t equals = entry.find('=');
        if (equals == std::string::npos) {
            if (generic.empty())
                generic = entry;
        } else if (Lower(entry.substr(0, equals)) == wanted && specific.empty()) {
            specific = entry.substr(equals + 1);
        }
    }
    std::string server = specific.empty() ? generic : specific;
    if (Lower(server.substr(0, 7)) == "http://")
        server = server.substr(7);
    if (server.empty())
        return {};
    // A proxy named without a port listens on 80, as WinHTTP assumes.
    const bool bracketed = server.front() == '[';
    const size_t portColon = server.rfind(':');
    const bool hasPort =
        portColon != std::string::npos && (!bracketed || portColon > server.find(']'));
    return "http://" + server + (hasPort ? "" : ":80");
}

} // namespace zk::winhttp
