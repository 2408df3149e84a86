// WinHttpGetIEProxyConfigForCurrentUser and the GlobalFree that releases its strings. No
// automatic discovery: fAutoDetect is always FALSE.
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>

#include "platform/winhttp/HttpObjects.h"

namespace zk::winhttp {

namespace {
std::mutex& GlobalLock() {
    static std::mutex lock;
    return lock;
}
std::set<void*>& GlobalBlocks() {
    static std::set<void*> blocks;
    return blocks;
}

// A copy of `text` in a block that GlobalFree releases; null when the text is empty.
LPWSTR GlobalText(const std::string& text) {
    if (text.empty())
        return nullptr;
    const std::wstring wide = ToWide(text);
    const size_t bytes = (wide.size() + 1) * sizeof(WCHAR);
    void* block = std::malloc(bytes);
    if (block == nullptr)
        return nullptr;
    std::memcpy(block, wide.c_str(), bytes);
    std::lock_guard<std::mutex> lock(GlobalLock());
    GlobalBlocks().insert(block);
    return static_cast<LPWSTR>(block);
}
} // namespace

} // namespace zk::winhttp

using namespace zk::winhttp;

extern "C" {

BOOL WINAPI
WinHttpGetIEProxyConfigForCurrentUser(WINHTTP_CURRENT_USER_IE_PROXY_CONFIG* pProxyConfig) {
    if (pProxyConfig == nullptr)
        return FailWith(FALSE, ERROR_INVALID_PARAMETER);
    const UserProxySettings settings = ReadUserProxySettings();
    // A user who never had Internet Settings has no configuration to report.
    if (!settings.keyExists)
        return FailWith(FALSE, ERROR_FILE_NOT_FOUND);
    WINHTTP_CURRENT_USER_IE_PROXY_CONFIG config = {};
    config.fAutoDetect = FALSE;
    config.lpszAutoConfigUrl = GlobalText(settings.autoConfigUrl);
    if (settings.proxyEnable != 0) {
        config.lpszProxy = GlobalText(settings.proxyServer);
        config.lpszProxyBypass = GlobalText(settings.proxyOverride);
    }
    *pProxyConfig = config;
    return TRUE;
}

HGLOBAL WINAPI GlobalFree(HGLOBAL hMem) {
    if (hMem == nullptr)
        return nullptr;
    {
        std::lock_guard<std::mutex> lock(GlobalLock());
        if (GlobalBlocks().erase(hMem) == 0) {
            SetLastError(ERROR_INVALID_HANDLE);
            return hMem;
        }
    }
    std::free(hMem);
    return nullptr;
}

} // extern "C"
