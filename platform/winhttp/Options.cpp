// WinHttpSetOption, WinHttpQueryOption and WinHttpSetTimeouts for the options the product uses.
#include <cstring>

#include <openssl/x509.h>
#include <wincrypt.h>

#include "platform/winhttp/HttpObjects.h"
#include "platform/winhttp/Transfer.h"

namespace zk::winhttp {

namespace {
constexpr DWORD kSettableSecurityFlags = SECURITY_FLAG_IGNORE_UNKNOWN_CA |
                                         SECURITY_FLAG_IGNORE_CERT_WRONG_USAGE |
                                         SECURITY_FLAG_IGNORE_CERT_CN_INVALID;

DWORD AcceptedProtocols() {
    // What Windows accepts in the option; TLS 1.0 and 1.1 are then never offered on the wire.
    return WINHTTP_FLAG_SECURE_PROTOCOL_SSL2 | WINHTTP_FLAG_SECURE_PROTOCOL_SSL3 |
           WINHTTP_FLAG_SECURE_PROTOCOL_TLS1 | WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_1 |
           WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_2 |
           (MachineHasTls13() ? WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_3 : 0);
}

bool ReadDword(LPVOID buffer, DWORD length, DWORD& out) {
    if (buffer == nullptr || length < sizeof(DWORD)) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return false;
    }
    std::memcpy(&out, buffer, sizeof out);
    return true;
}

BOOL WriteValue(const void* value, DWORD size, LPVOID buffer, LPDWORD length) {
    if (buffer == nullptr || *length < size) {
        *length = size;
        return FailWith(FALSE, ERROR_INSUFFICIENT_BUFFER);
    }
    std::memcpy(buffer, value, size);
    *length = size;
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

int* TimeoutFor(Timeouts& timeouts, DWORD option) {
    switch (option) {
    case WINHTTP_OPTION_RESOLVE_TIMEOUT:
        return &timeouts.resolveMs;
    case WINHTTP_OPTION_CONNECT_TIMEOUT:
        return &timeouts.connectMs;
    case WINHTTP_OPTION_SEND_TIMEOUT:
        return &timeouts.sendMs;
    case WINHTTP_OPTION_RECEIVE_TIMEOUT:
    case WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT:
        return &timeouts.receiveMs;
    default:
        return nullptr;
    }
}

BOOL SetProxy(const std::shared_ptr<HandleObject>& object, LPVOID buffer, DWORD length) {
    if (object->kind == HandleKind::Connection)
        return FailWith(FALSE, ERROR_WINHTTP_INCORRECT_HANDLE_TYPE);
    if (buffer == nullptr || length < sizeof(WINHTTP_PROXY_INFO))
        return FailWith(FALSE, ERROR_INSUFFICIENT_BUFFER);
    WINHTTP_PROXY_INFO info;
    std::memcpy(&info, buffer, sizeof info);
    ProxyConfig config;
    switch (info.dwAccessType) {
    case WINHTTP_ACCESS_TYPE_NO_PROXY:
        break;
    case WINHTTP_ACCESS_TYPE_DEFAULT_PROXY:
        config = MachineWinHttpProxy();
        break;
    case WINHTTP_ACCESS_TYPE_NAMED_PROXY:
        if (info.lpszProxy == nullptr || *info.lpszProxy == 0)
            return FailWith(FALSE, ERROR_INVALID_PARAMETER);
        config = ProxyConfig{true, ToUtf8(info.lpszProxy), ToUtf8(info.lpszProxyBypass)};
        break;
    default:
        return FailWith(FALSE, ERROR_INVALID_PARAMETER);
    }
    if (object->kind == HandleKind::Session)
        std::static_pointer_cast<Session>(object)->proxy = config;
    else
        std::static_pointer_cast<Request>(object)->proxy = config;
    return TRUE;
}

BOOL QueryProxy(const std::shared_ptr<HandleObject>& object, LPVOID buffer, LPDWORD length) {
    ProxyConfig config;
    if (object->kind == HandleKind::Session) {
        config = std::static_pointer_cast<Session>(object)->proxy;
    } else if (object->kind == HandleKind::Request) {
        auto request = std::static_pointer_cast<Request>(object);
        config = request->proxy ? *request->proxy : request->connection->session->proxy;
    } else {
        return FailWith(FALSE, ERROR_WINHTTP_INCORRECT_HANDLE_TYPE);
    }
    const std::wstring servers = ToWide(config.servers);
    const std::wstring bypass = ToWide(config.bypass);
    const size_t serversBytes = config.useProxy ? (servers.size() + 1) * sizeof(WCHAR) : 0;
    const size_t bypassBytes =
        config.useProxy && !bypass.empty() ? (bypass.size() + 1) * sizeof(WCHAR) : 0;
    const DWORD size = static_cast<DWORD>(sizeof(WINHTTP_PROXY_INFO) + serversBytes + bypassBytes);
    if (buffer == nullptr || *length < size) {
        *length = size;
        return FailWith(FALSE, ERROR_INSUFFICIENT_BUFFER);
    }
    auto* bytes = static_cast<uint8_t*>(buffer);
    WINHTTP_PROXY_INFO info = {};
    info.dwAccessType =
        config.useProxy ? WINHTTP_ACCESS_TYPE_NAMED_PROXY : WINHTTP_ACCESS_TYPE_NO_PROXY;
    if (serversBytes > 0) {
        info.lpszProxy = reinterpret_cast<LPWSTR>(bytes + sizeof info);
        std::memcpy(info.lpszProxy, servers.c_str(), serversBytes);
    }
    if (bypassBytes > 0) {
        info.lpszProxyBypass = reinterpret_cast<LPWSTR>(bytes + sizeof info + serversBytes);
        std::memcpy(info.lpszProxyBypass, bypass.c_str(), bypassBytes);
    }
    std::memcpy(bytes, &info, sizeof info);
    *length = size;
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

BOOL QueryServerCertificate(const std::shared_ptr<HandleObject>& object, LPVOID buffer,
                            LPDWORD length) {
    if (object->kind != HandleKind::Request)
        return FailWith(FALSE, ERROR_WINHTTP_INCORRECT_HANDLE_TYPE);
    auto request = std::static_pointer_cast<Request>(object);
    X509* leaf = request->transfer ? request->transfer->serverCertificate() : nullptr;
    if (leaf == nullptr)
        return FailWith(FALSE, ERROR_WINHTTP_INCORRECT_HANDLE_STATE);
    if (buffer == nullptr || *length < sizeof(PCCERT_CONTEXT)) {
        *length = sizeof(PCCERT_CONTEXT);
        return FailWith(FALSE, ERROR_INSUFFICIENT_BUFFER);
    }
    unsigned char* der = nullptr;
    const int size = i2d_X509(leaf, &der);
    if (size <= 0)
        return FailWith(FALSE, ERROR_NOT_ENOUGH_MEMORY);
    // The caller owns the context and frees it with CertFreeCertificateContext.
    PCCERT_CONTEXT context =
        CertCreateCertificateContext(X509_ASN_ENCODING, der, static_cast<DWORD>(size));
    OPENSSL_free(der);
    if (context == nullptr)
        return FALSE;
    std::memcpy(buffer, &context, sizeof context);
    *length = sizeof context;
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}
} // namespace

} // namespace zk::winhttp

using namespace zk::winhttp;

extern "C" {

BOOL WINAPI WinHttpSetOption(HINTERNET hInternet, DWORD dwOption, LPVOID lpBuffer,
                             DWORD dwBufferLength) {
    std::shared_ptr<HandleObject> object = FindHandle(hInternet);
    if (object == nullptr)
        return FailWith(FALSE, ERROR_INVALID_HANDLE);
    DWORD value = 0;
    switch (dwOption) {
    case WINHTTP_OPTION_PROXY:
        if (!SetProxy(object, lpBuffer, dwBufferLength))
            return FALSE;
        break;
    case WINHTTP_OPTION_SECURE_PROTOCOLS:
        if (object->kind != HandleKind::Session)
            return FailWith(FALSE, ERROR_WINHTTP_INCORRECT_HANDLE_TYPE);
        if (!ReadDword(lpBuffer, dwBufferLength, value))
            return FALSE;
        if ((value & ~AcceptedProtocols()) != 0)
            return FailWith(FALSE, ERROR_INVALID_PARAMETER);
        std::static_pointer_cast<Session>(object)->secureProtocols = value;
        break;
    case WINHTTP_OPTION_CLIENT_CERT_CONTEXT:
        if (object->kind != HandleKind::Request)
            return FailWith(FALSE, ERROR_WINHTTP_INCORRECT_HANDLE_TYPE);
        // No client certificate is the only choice: the machine keeps no private keys.
        if (lpBuffer != nullptr)
            return FailWith(FALSE, ERROR_NOT_SUPPORTED);
        break;
    case WINHTTP_OPTION_SECURITY_FLAGS:
        if (object->kind != HandleKind::Request)
            return FailWith(FALSE, ERROR_WINHTTP_INCORRECT_HANDLE_TYPE);
        if (!ReadDword(lpBuffer, dwBufferLength, value))
            return FALSE;
        // The validity dates are always checked: SECURITY_FLAG_IGNORE_CERT_DATE_INVALID and
        // anything else beyond the three checks that may be switched off are refused.
        if ((value & ~kSettableSecurityFlags) != 0)
            return FailWith(FALSE, ERROR_INVALID_PARAMETER);
        std::static_pointer_cast<Request>(object)->securityFlags = value;
        break;
    default: {
        int* timeout = TimeoutFor(object->timeouts, dwOption);
        if (timeout == nullptr)
            return FailWith(FALSE, ERROR_WINHTTP_INVALID_OPTION);
        if (!ReadDword(lpBuffer, dwBufferLength, value))
            return FALSE;
        *timeout = static_cast<int>(value);
        break;
    }
    }
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

BOOL WINAPI WinHttpQueryOption(HINTERNET hInternet, DWORD dwOption, LPVOID lpBuffer,
                               LPDWORD lpdwBufferLength) {
    std::shared_ptr<HandleObject> object = FindHandle(hInternet);
    if (object == nullptr)
        return FailWith(FALSE, ERROR_INVALID_HANDLE);
    if (lpdwBufferLength == nullptr)
        return FailWith(FALSE, ERROR_INVALID_PARAMETER);
    DWORD value = 0;
    switch (dwOption) {
    case WINHTTP_OPTION_SERVER_CERT_CONTEXT:
        return QueryServerCertificate(object, lpBuffer, lpdwBufferLength);
    case WINHTTP_OPTION_PROXY:
        return QueryProxy(object, lpBuffer, lpdwBufferLength);
    case WINHTTP_OPTION_SECURE_PROTOCOLS:
        if (object->kind != HandleKind::Session)
            return FailWith(FALSE, ERROR_WINHTTP_INCORRECT_HANDLE_TYPE);
        value = std::static_pointer_cast<Session>(object)->secureProtocols;
        return WriteValue(&value, sizeof value, lpBuffer, lpdwBufferLength);
    case WINHTTP_OPTION_SECURITY_FLAGS:
        if (object->kind != HandleKind::Request)
            return FailWith(FALSE, ERROR_WINHTTP_INCORRECT_HANDLE_TYPE);
        value = std::static_pointer_cast<Request>(object)->securityFlags;
        return WriteValue(&value, sizeof value, lpBuffer, lpdwBufferLength);
    default: {
        int* timeout = TimeoutFor(object->timeouts, dwOption);
        if (timeout == nullptr)
            return FailWith(FALSE, ERROR_WINHTTP_INVALID_OPTION);
        value = static_cast<DWORD>(*timeout);
        return WriteValue(&value, sizeof value, lpBuffer, lpdwBufferLength);
    }
    }
}

BOOL WINAPI WinHttpSetTimeouts(HINTERNET hInternet, int nResolveTimeout, int nConnectTimeout,
                               int nSendTimeout, int nReceiveTimeout) {
    std::shared_ptr<HandleObject> object = FindHandle(hInternet);
    if (object == nullptr)
        return FailWith(FALSE, ERROR_INVALID_HANDLE);
    for (int timeout : {nResolveTimeout, nConnectTimeout, nSendTimeout, nReceiveTimeout})
        if (timeout < -1)
            return FailWith(FALSE, ERROR_INVALID_PARAMETER);
    // -1 stands for no limit, as 0 does.
    auto limit = [](int timeout) { return timeout < 0 ? 0 : timeout; };
    object->timeouts = Timeouts{limit(nResolveTimeout), limit(nConnectTimeout), limit(nSendTimeout),
                                limit(nReceiveTimeout)};
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

} // extern "C"
