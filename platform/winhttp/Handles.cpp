// WinHttpOpen, WinHttpConnect, WinHttpOpenRequest and WinHttpCloseHandle, and the handle table.
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>

#include "platform/machine/MachineInfo.h"
#include "platform/machine/Text.h"
#include "platform/winhttp/HttpObjects.h"
#include "platform/winhttp/Transfer.h"

namespace zk::winhttp {

namespace {
struct HandleTable {
    std::mutex mutex;
    std::map<ULONG_PTR, std::shared_ptr<HandleObject>> live;
    ULONG_PTR next = 0xC0000;
};

HandleTable& Table() {
    static HandleTable table;
    return table;
}

// WinHTTP escapes what may not stand in a request line: blanks, controls and non-ASCII bytes.
std::string EscapeObjectName(const std::string& utf8) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : utf8) {
        if (c <= 0x20 || c >= 0x7f) {
            out.push_back('%');
            out.push_back(digits[c >> 4]);
            out.push_back(digits[c & 0x0f]);
        } else {
            out.push_back(static_cast<char>(c));
        }
    }
    if (out.empty() || out.front() != '/')
        out.insert(out.begin(), '/');
    return out;
}
} // namespace

Request::Request() : HandleObject(HandleKind::Request) {}
Request::~Request() = default;

HINTERNET AddHandle(std::shared_ptr<HandleObject> object) {
    HandleTable& table = Table();
    std::lock_guard<std::mutex> lock(table.mutex);
    const ULONG_PTR handle = table.next;
    table.next += 0x10;
    table.live.emplace(handle, std::move(object));
    return reinterpret_cast<HINTERNET>(handle);
}

std::shared_ptr<HandleObject> FindHandle(HINTERNET handle) {
    HandleTable& table = Table();
    std::lock_guard<std::mutex> lock(table.mutex);
    auto found = table.live.find(reinterpret_cast<ULONG_PTR>(handle));
    return found == table.live.end() ? nullptr : found->second;
}

std::shared_ptr<HandleObject> RemoveHandle(HINTERNET handle) {
    HandleTable& table = Table();
    std::lock_guard<std::mutex> lock(table.mutex);
    auto found = table.live.find(reinterpret_cast<ULONG_PTR>(handle));
    if (found == table.live.end())
        return nullptr;
    std::shared_ptr<HandleObject> object = std::move(found->second);
    table.live.erase(found);
    return object;
}

bool MachineHasTls13() {
    machine::MachineVersion version;
    return machine::ReadVersion(version) == ERROR_SUCCESS && version.build >= 20348;
}

DWORD DefaultSecureProtocols() {
    return WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_2 |
           (MachineHasTls13() ? WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_3 : 0);
}

std::string ToUtf8(const wchar_t* text, size_t length) {
    std::u32string wide;
    for (size_t i = 0; i < length; ++i)
        wide.push_back(static_cast<char32_t>(text[i]));
    return machine::EncodeUtf8(wide);
}

std::string ToUtf8(const wchar_t* text) {
    return text == nullptr ? std::string() : ToUtf8(text, std::char_traits<wchar_t>::length(text));
}

std::wstring ToWide(const std::string& utf8) {
    std::u32string decoded;
    machine::DecodeUtf8(utf8, decoded, false);
    return std::wstring(decoded.begin(), decoded.end());
}

} // namespace zk::winhttp

using namespace zk::winhttp;

extern "C" {

HINTERNET WINAPI WinHttpOpen(LPCWSTR pszAgentW, DWORD dwAccessType, LPCWSTR pszProxyW,
                             LPCWSTR pszProxyBypassW, DWORD dwFlags) {
    if ((dwFlags & WINHTTP_FLAG_ASYNC) != 0)
        return FailWith<HINTERNET>(nullptr, ERROR_NOT_SUPPORTED); // this layer is synchronous
    if (dwFlags != 0)
        return FailWith<HINTERNET>(nullptr, ERROR_INVALID_PARAMETER);
    auto session = std::make_shared<Session>();
    session->hasUserAgent = pszAgentW != nullptr;
    session->userAgent = ToUtf8(pszAgentW);
    switch (dwAccessType) {
    case WINHTTP_ACCESS_TYPE_NO_PROXY:
        break;
    case WINHTTP_ACCESS_TYPE_DEFAULT_PROXY:
        session->proxy = MachineWinHttpProxy();
        break;
    case WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY:
        session->proxy = AutomaticProxy();
        break;
    case WINHTTP_ACCESS_TYPE_NAMED_PROXY:
        if (pszProxyW == nullptr || *pszProxyW == 0)
            return FailWith<HINTERNET>(nullptr, ERROR_INVALID_PARAMETER);
        session->proxy = ProxyConfig{true, ToUtf8(pszProxyW), ToUtf8(pszProxyBypassW)};
        break;
    default:
        return FailWith<HINTERNET>(nullptr, ERROR_INVALID_PARAMETER);
    }
    session->secureProtocols = DefaultSecureProtocols();
    SetLastError(ERROR_SUCCESS);
    return AddHandle(session);
}

HINTERNET WINAPI WinHttpConnect(HINTERNET hSession, LPCWSTR pswzServerName,
                                INTERNET_PORT nServerPort, DWORD dwReserved) {
    std::shared_ptr<Session> session = HandleOf<Session>(hSession, HandleKind::Session);
    if (session == nullptr)
        return nullptr;
    if (pswzServerName == nullptr || *pswzServerName == 0 || dwReserved != 0)
        return FailWith<HINTERNET>(nullptr, ERROR_INVALID_PARAMETER);
    auto connection = std::make_shared<Connection>();
    connection->session = session;
    connection->timeouts = session->timeouts;
    connection->host = ToUtf8(pswzServerName);
    connection->port = nServerPort;
    SetLastError(ERROR_SUCCESS);
    return AddHandle(connection);
}

HINTERNET WINAPI WinHttpOpenRequest(HINTERNET hConnect, LPCWSTR pwszVerb, LPCWSTR pwszObjectName,
                                    LPCWSTR pwszVersion, LPCWSTR pwszReferrer,
                                    LPCWSTR* ppwszAcceptTypes, DWORD dwFlags) {
    std::shared_ptr<Connection> connection = HandleOf<Connection>(hConnect, HandleKind::Connection);
    if (connection == nullptr)
        return nullptr;
    auto request = std::make_shared<Request>();
    request->connection = connection;
    request->timeouts = connection->timeouts;
    request->verb = pwszVerb == nullptr || *pwszVerb == 0 ? "GET" : ToUtf8(pwszVerb);
    request->object = EscapeObjectName(ToUtf8(pwszObjectName));
    request->http10 = pwszVersion != nullptr && ToUtf8(pwszVersion) == "HTTP/1.0";
    (void)pwszReferrer; // sent by no caller of this layer
    for (LPCWSTR* type = ppwszAcceptTypes; type != nullptr && *type != nullptr; ++type)
        request->acceptTypes.push_back(ToUtf8(*type));
    request->flags = dwFlags;
    SetLastError(ERROR_SUCCESS);
    return AddHandle(request);
}

BOOL WINAPI WinHttpCloseHandle(HINTERNET hInternet) {
    // A connection or request keeps what it needs of its parent, so handles close in any order.
    if (RemoveHandle(hInternet) == nullptr)
        return FailWith(FALSE, ERROR_INVALID_HANDLE);
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

} // extern "C"
