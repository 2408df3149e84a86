// The objects behind WinHTTP's handles: a session (WinHttpOpen), a connection (WinHttpConnect,
// which only names the server) and a request, whose transfer runs on libcurl. A handle is a
// number that is never reused, so a stale or made-up handle is refused with ERROR_INVALID_HANDLE.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <windows.h>
#include <winhttp.h>

#include "platform/winhttp/ProxySettings.h"

namespace zk::winhttp {

class Transfer;

enum class HandleKind { Session, Connection, Request };

struct Timeouts {
    int resolveMs = 0; // 0: no limit
    int connectMs = 60000;
    int sendMs = 30000;
    int receiveMs = 30000;
};

struct HandleObject {
    explicit HandleObject(HandleKind k) : kind(k) {}
    virtual ~HandleObject() = default;
    const HandleKind kind;
    Timeouts timeouts;
};

struct Session : HandleObject {
    Session() : HandleObject(HandleKind::Session) {}
    std::string userAgent; // UTF-8; empty sends none
    bool hasUserAgent = false;
    ProxyConfig proxy; // what the access type chose, or what WINHTTP_OPTION_PROXY set
    DWORD secureProtocols = 0;
};

struct Connection : HandleObject {
    Connection() : HandleObject(HandleKind::Connection) {}
    std::shared_ptr<Session> session;
    std::string host; // UTF-8
    INTERNET_PORT port = 0;
};

enum class RequestState { Opened, Sent, ResponseReceived };

struct Request : HandleObject {
    Request();
    ~Request() override;
    std::shared_ptr<Connection> connection;
    std::string verb;
    std::string object; // escaped path and query
    bool http10 = false;
    std::vector<std::string> acceptTypes;
    DWORD flags = 0;
    DWORD securityFlags = 0;
    std::optional<ProxyConfig> proxy; // set on the request itself
    RequestState state = RequestState::Opened;
    std::unique_ptr<Transfer> transfer;
};

HINTERNET AddHandle(std::shared_ptr<HandleObject> object);
std::shared_ptr<HandleObject> FindHandle(HINTERNET handle);
std::shared_ptr<HandleObject> RemoveHandle(HINTERNET handle);

// The object behind `handle` when it is of `kind`; null with ERROR_INVALID_HANDLE or
// ERROR_WINHTTP_INCORRECT_HANDLE_TYPE set otherwise.
template <typename T> std::shared_ptr<T> HandleOf(HINTERNET handle, HandleKind kind) {
    std::shared_ptr<HandleObject> object = FindHandle(handle);
    if (object == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    if (object->kind != kind) {
        SetLastError(ERROR_WINHTTP_INCORRECT_HANDLE_TYPE);
        return nullptr;
    }
    return std::static_pointer_cast<T>(object);
}

// The protocol flags the machine's WinHTTP accepts: TLS 1.3 from Windows build 20348 on.
bool MachineHasTls13();
DWORD DefaultSecureProtocols();

std::string ToUtf8(const wchar_t* text, size_t length);
std::string ToUtf8(const wchar_t* text);
std::wstring ToWide(const std::string& utf8);

// Sets the last error and returns `result`.
template <typename Result> Result FailWith(Result result, DWORD error) {
    SetLastError(error);
    return result;
}

} // namespace zk::winhttp
