// WinHttpSendRequest, WinHttpReceiveResponse, WinHttpQueryHeaders, WinHttpQueryDataAvailable and
// WinHttpReadData: the steps of one transfer (Transfer.h).
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>
#include <strings.h>

#include "platform/winhttp/HttpObjects.h"
#include "platform/winhttp/Transfer.h"

namespace zk::winhttp {

namespace {
std::shared_ptr<Request> RequestIn(HINTERNET handle, RequestState needed) {
    std::shared_ptr<Request> request = HandleOf<Request>(handle, HandleKind::Request);
    if (request != nullptr && request->state != needed) {
        SetLastError(request->state == RequestState::Opened ? ERROR_WINHTTP_CANNOT_CALL_BEFORE_SEND
                                                            : ERROR_WINHTTP_INCORRECT_HANDLE_STATE);
        return nullptr;
    }
    return request;
}

std::vector<std::string> SplitHeaderLines(const std::string& text) {
    std::vector<std::string> out;
    size_t begin = 0;
    while (begin < text.size()) {
        size_t end = text.find('\n', begin);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(begin, end - begin);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (!line.empty())
            out.push_back(line);
        begin = end + 1;
    }
    return out;
}

TransferSettings SettingsFor(const Request& request, LPCWSTR headers, DWORD headersLength,
                             LPVOID optional, DWORD optionalLength) {
    const Connection& connection = *request.connection;
    const Session& session = *connection.session;
    TransferSettings settings;
    settings.secure = (request.flags & WINHTTP_FLAG_SECURE) != 0;
    const INTERNET_PORT port =
        connection.port != INTERNET_DEFAULT_PORT
            ? connection.port
            : (settings.secure ? INTERNET_DEFAULT_HTTPS_PORT : INTERNET_DEFAULT_HTTP_PORT);
    std::string host = connection.host;
    if (host.find(':') != std::string::npos && host.front() != '[')
        host = "[" + host + "]";
    settings.host = connection.host;
    // The flag, not the URL the caller split, decides whether the request uses TLS.
    settings.url = std::string(settings.secure ? "https://" : "http://") + host + ":" +
                   std::to_string(port) + request.object;
    settings.verb = request.verb;
    const ProxyConfig& proxy = request.proxy ? *request.proxy : session.proxy;
    settings.proxyUrl = ProxyForRequest(proxy, settings.secure, connection.host);
    settings.hasUserAgent = session.hasUserAgent;
    settings.userAgent = session.userAgent;
    if (headers != nullptr) {
        const size_t length = headersLength == static_cast<DWORD>(-1) || headersLength == 0
                                  ? std::wcslen(headers)
                                  : headersLength;
        settings.headers = SplitHeaderLines(ToUtf8(headers, length));
    }
    std::string accept;
    for (const std::string& type : request.acceptTypes)
        accept += (accept.empty() ? "" : ", ") + type;
    // Without accept types WinHTTP sends no Accept header; nor does it wait for 100-continue.
    settings.headers.push_back("Accept:" + (accept.empty() ? "" : " " + accept));
    settings.headers.push_back("Expect:");
    if (optional != nullptr && optionalLength > 0) {
        const auto* bytes = static_cast<const uint8_t*>(optional);
        settings.body.assign(bytes, bytes + optionalLength);
    }
    settings.http10 = request.http10;
    settings.securityFlags = request.securityFlags;
    settings.secureProtocols = session.secureProtocols;
    settings.connectTimeoutMs = request.timeouts.connectMs;
    settings.receiveTimeoutMs = request.timeouts.receiveMs;
    return settings;
}

const std::string* FindField(const ResponseHeaders& headers, const std::string& name, DWORD index) {
    DWORD seen = 0;
    for (const auto& [fieldName, value] : headers.fields) {
        if (fieldName.size() != name.size() ||
            strncasecmp(fieldName.c_str(), name.c_str(), name.size()) != 0)
            continue;
        if (seen++ == index)
            return &value;
    }
    return nullptr;
}

// The text of the asked header, or false with the last error set.
bool HeaderText(const ResponseHeaders& headers, DWORD level, LPCWSTR name, LPDWORD index,
                std::string& out) {
    const DWORD wanted = index != nullptr ? *index : 0;
    const char* fieldName = nullptr;
    switch (level) {
    case WINHTTP_QUERY_STATUS_CODE:
        out = std::to_string(headers.statusCode);
        return true;
    case WINHTTP_QUERY_STATUS_TEXT:
        out = headers.statusText;
        return true;
    case WINHTTP_QUERY_VERSION:
        out = headers.version;
        return true;
    case WINHTTP_QUERY_RAW_HEADERS_CRLF:
        out = headers.raw;
        return true;
    case WINHTTP_QUERY_CONTENT_TYPE:
        fieldName = "Content-Type";
        break;
    case WINHTTP_QUERY_CONTENT_LENGTH:
        fieldName = "Content-Length";
        break;
    case WINHTTP_QUERY_LOCATION:
        fieldName = "Location";
        break;
    case WINHTTP_QUERY_CUSTOM:
        if (name == nullptr)
            return FailWith(false, ERROR_INVALID_PARAMETER);
        break;
    default:
        return FailWith(false, ERROR_WINHTTP_INVALID_QUERY_REQUEST);
    }
    const std::string lookup = fieldName != nullptr ? fieldName : ToUtf8(name);
    const std::string* value = FindField(headers, lookup, wanted);
    if (value == nullptr)
        return FailWith(false, ERROR_WINHTTP_HEADER_NOT_FOUND);
    out = *value;
    if (index != nullptr)
        ++*index;
    return true;
}
} // namespace

} // namespace zk::winhttp

using namespace zk::winhttp;

extern "C" {

BOOL WINAPI WinHttpSendRequest(HINTERNET hRequest, LPCWSTR lpszHeaders, DWORD dwHeadersLength,
                               LPVOID lpOptional, DWORD dwOptionalLength, DWORD dwTotalLength,
                               DWORD_PTR dwContext) {
    (void)dwTotalLength;
    (void)dwContext;
    std::shared_ptr<Request> request = HandleOf<Request>(hRequest, HandleKind::Request);
    if (request == nullptr)
        return FALSE;
    request->transfer.reset();
    request->state = RequestState::Opened;
    auto transfer = std::make_unique<Transfer>();
    DWORD error = transfer->Start(
        SettingsFor(*request, lpszHeaders, dwHeadersLength, lpOptional, dwOptionalLength));
    // A failed send keeps what the handshake saw, so the caller may still look at the
    // certificate; the request can be sent again.
    request->transfer = std::move(transfer);
    if (error != ERROR_SUCCESS)
        return FailWith(FALSE, error);
    request->state = RequestState::Sent;
    return TRUE;
}

BOOL WINAPI WinHttpReceiveResponse(HINTERNET hRequest, LPVOID lpReserved) {
    if (lpReserved != nullptr)
        return FailWith(FALSE, ERROR_INVALID_PARAMETER);
    std::shared_ptr<Request> request = RequestIn(hRequest, RequestState::Sent);
    if (request == nullptr)
        return FALSE;
    DWORD error = request->transfer->WaitForHeaders();
    if (error != ERROR_SUCCESS)
        return FailWith(FALSE, error);
    request->state = RequestState::ResponseReceived;
    return TRUE;
}

BOOL WINAPI WinHttpQueryHeaders(HINTERNET hRequest, DWORD dwInfoLevel, LPCWSTR pwszName,
                                LPVOID lpBuffer, LPDWORD lpdwBufferLength, LPDWORD lpdwIndex) {
    std::shared_ptr<Request> request = RequestIn(hRequest, RequestState::ResponseReceived);
    if (request == nullptr)
        return FALSE;
    if (lpdwBufferLength == nullptr)
        return FailWith(FALSE, ERROR_INVALID_PARAMETER);
    const DWORD level = dwInfoLevel & 0x0000ffff;
    const DWORD modifiers = dwInfoLevel & 0xffff0000;
    if ((modifiers & ~static_cast<DWORD>(WINHTTP_QUERY_FLAG_NUMBER)) != 0)
        return FailWith(FALSE, ERROR_WINHTTP_INVALID_QUERY_REQUEST);
    std::string text;
    const DWORD indexBefore = lpdwIndex != nullptr ? *lpdwIndex : 0;
    if (!HeaderText(request->transfer->headers(), level, pwszName, lpdwIndex, text))
        return FALSE;

    if (modifiers & WINHTTP_QUERY_FLAG_NUMBER) {
        char* end = nullptr;
        const unsigned long number = std::strtoul(text.c_str(), &end, 10);
        if (text.empty() || *end != 0) {
            if (lpdwIndex != nullptr)
                *lpdwIndex = indexBefore;
            return FailWith(FALSE, ERROR_WINHTTP_INVALID_QUERY_REQUEST);
        }
        if (lpBuffer == nullptr || *lpdwBufferLength < sizeof(DWORD)) {
            *lpdwBufferLength = sizeof(DWORD);
            if (lpdwIndex != nullptr)
                *lpdwIndex = indexBefore;
            return FailWith(FALSE, ERROR_INSUFFICIENT_BUFFER);
        }
        const DWORD value = static_cast<DWORD>(number);
        std::memcpy(lpBuffer, &value, sizeof value);
        *lpdwBufferLength = sizeof value;
        return TRUE;
    }
    const std::wstring wide = ToWide(text);
    const DWORD needed = static_cast<DWORD>((wide.size() + 1) * sizeof(WCHAR));
    if (lpBuffer == nullptr || *lpdwBufferLength < needed) {
        *lpdwBufferLength = needed;
        if (lpdwIndex != nullptr)
            *lpdwIndex = indexBefore;
        return FailWith(FALSE, ERROR_INSUFFICIENT_BUFFER);
    }
    std::memcpy(lpBuffer, wide.c_str(), needed);
    *lpdwBufferLength = needed - static_cast<DWORD>(sizeof(WCHAR));
    return TRUE;
}

BOOL WINAPI WinHttpQueryDataAvailable(HINTERNET hRequest, LPDWORD lpdwNumberOfBytesAvailable) {
    std::shared_ptr<Request> request = RequestIn(hRequest, RequestState::ResponseReceived);
    if (request == nullptr)
        return FALSE;
    DWORD available = 0;
    DWORD error = request->transfer->WaitForData(available);
    if (error != ERROR_SUCCESS)
        return FailWith(FALSE, error);
    if (lpdwNumberOfBytesAvailable != nullptr)
        *lpdwNumberOfBytesAvailable = available;
    return TRUE;
}

BOOL WINAPI WinHttpReadData(HINTERNET hRequest, LPVOID lpBuffer, DWORD dwNumberOfBytesToRead,
                            LPDWORD lpdwNumberOfBytesRead) {
    std::shared_ptr<Request> request = RequestIn(hRequest, RequestState::ResponseReceived);
    if (request == nullptr)
        return FALSE;
    if (lpdwNumberOfBytesRead == nullptr || (lpBuffer == nullptr && dwNumberOfBytesToRead > 0))
        return FailWith(FALSE, ERROR_INVALID_PARAMETER);
    DWORD read = 0;
    DWORD error = request->transfer->Read(lpBuffer, dwNumberOfBytesToRead, read);
    *lpdwNumberOfBytesRead = read;
    if (error != ERROR_SUCCESS)
        return FailWith(FALSE, error);
    return TRUE;
}

} // extern "C"
