// One GET through WinHTTP, streamed into a new protected file.
#include "launcher/download/Download.h"

#include <cerrno>
#include <cstdlib>
#include <wchar.h>

#include <shlwapi.h>

#include "launcher/ProtectedFiles.h"
#include "launcher/log/LauncherLog.h"

namespace {

constexpr DWORD kHttpOk = 200;

DownloadProgress g_progress = nullptr;
void* g_progressContext = nullptr;
constexpr DWORD kIgnoreForPinning = SECURITY_FLAG_IGNORE_UNKNOWN_CA |
                                    SECURITY_FLAG_IGNORE_CERT_WRONG_USAGE |
                                    SECURITY_FLAG_IGNORE_CERT_CN_INVALID;

// Windows 8.1 (6.3) and later know the automatic proxy access type.
bool _HasAutomaticProxy() {
    OSVERSIONINFOEXW version = {};
    version.dwOSVersionInfoSize = sizeof version;
    version.dwMajorVersion = 6;
    version.dwMinorVersion = 3;
    version.wServicePackMajor = 0;
    ULONGLONG conditions = 0;
    conditions = VerSetConditionMask(conditions, VER_MAJORVERSION, VER_GREATER_EQUAL);
    conditions = VerSetConditionMask(conditions, VER_MINORVERSION, VER_GREATER_EQUAL);
    conditions = VerSetConditionMask(conditions, VER_SERVICEPACKMAJOR, VER_GREATER_EQUAL);
    return VerifyVersionInfoW(&version, VER_MAJORVERSION | VER_MINORVERSION | VER_SERVICEPACKMAJOR,
                              conditions) != FALSE;
}

// The read loop: each piece goes through a buffer of exactly the size WinHTTP reported.
DWORD _ReadBody(HINTERNET request, HANDLE file) {
    DWORD status = ERROR_SUCCESS;
    BYTE* buffer = nullptr;
    ULONGLONG total = 0;
    for (;;) {
        DWORD available = 0;
        if (!WinHttpQueryDataAvailable(request, &available)) {
            status = GetLastError();
            break;
        }
        if (available == 0) {
            LogWrite(GetLauncherLog(), DEBUG,
                     "DEBUG: DownloadFileFromUrl : Transfer complete, no more data available to "
                     "read\n");
            break;
        }
        buffer = static_cast<BYTE*>(std::malloc(available));
        if (buffer == nullptr) {
            LogWrite(GetLauncherLog(), ERROR,
                     "ERROR: DownloadFileFromUrl : Failed to alloc %d bytes of memory to save "
                     "downloaded data\n",
                     available);
            status = ERROR_NOT_ENOUGH_MEMORY;
            break;
        }
        DWORD read = 0;
        if (!WinHttpReadData(request, buffer, available, &read)) {
            status = GetLastError();
            LogWrite(GetLauncherLog(), ERROR,
                     "ERROR: DownloadFileFromUrl : Failed to read data, ns = 0x%08x\n", status);
            break;
        }
        if (read == 0) {
            LogWrite(GetLauncherLog(), DEBUG,
                     "DEBUG: DownloadFileFromUrl : No more bytes to read\n");
            break;
        }
        DWORD written = 0;
        if (!WriteFile(file, buffer, read, &written, nullptr)) {
            status = GetLastError();
            LogWrite(GetLauncherLog(), ERROR,
                     "ERROR: DownloadFileFromUrl : Failed to write msg. exp bytes: %d, write "
                     "bytes: %d, err: %d\n",
                     read, written, status);
            break;
        }
        std::free(buffer);
        buffer = nullptr;
        total += read;
        if (g_progress != nullptr) {
            g_progress(total, g_progressContext);
        }
    }
    std::free(buffer);
    return status;
}

} // namespace

void SetDownloadProgress(DownloadProgress callback, void* context) {
    g_progress = callback;
    g_progressContext = context;
}

DWORD DownloadFileFromUrl(const char* url, const char* filePath, DWORD options, const char* proxy,
                          const char* thumbprint) {
    DWORD status = ERROR_SUCCESS;
    HANDLE file = INVALID_HANDLE_VALUE;
    WCHAR* wideUrl = nullptr;
    WCHAR* wideProxy = nullptr;
    WCHAR* host = nullptr;
    HINTERNET root = nullptr;
    HINTERNET connection = nullptr;
    HINTERNET request = nullptr;
    const bool namedProxy =
        proxy != nullptr && proxy[0] != '\0' && (options & kDownloadKeepSystemProxy) == 0;

    LogWrite(GetLauncherLog(), TRACE,
             "TRACE: DownloadFileFromUrl : DownloadFileFromUrl invoked, params: %s %s %d\n\n", url,
             filePath, options);
    do {
        if (url == nullptr || filePath == nullptr) {
            LogWrite(GetLauncherLog(), ERROR,
                     "ERROR: DownloadFileFromUrl : Expected non-null input parameters\n");
            status = ERROR_INVALID_PARAMETER;
            break;
        }
        // The target file exists, empty, before the URL is even looked at.
        if (PathFileExistsA(filePath)) {
            const DWORD error = DeleteFileUtil(filePath);
            if (error != ERROR_SUCCESS) {
                LogWrite(
                    GetLauncherLog(), ERROR,
                    "ERROR: DownloadFileFromUrl : Failed to delete file. Path: %s, Error: %u\n",
                    filePath, error);
                status = error;
                break;
            }
        }
        DWORD createError = ERROR_SUCCESS;
        file = CreateFileWithACL(filePath, FILE_ALL_ACCESS, &createError);
        if (file == INVALID_HANDLE_VALUE) {
            LogWrite(GetLauncherLog(), ERROR,
                     "ERROR: DownloadFileFromUrl : Failed to open file. Path: %s, Error: %u\n",
                     filePath, createError);
            status = ERROR_OPEN_FAILED;
            break;
        }

        wideUrl = AnsiToWide(url);
        if (wideUrl == nullptr) {
            LogWrite(GetLauncherLog(), ERROR,
                     "ERROR: DownloadFileFromUrl : Failed to convert '%s' to wide-char string\n",
                     url);
            status = ERROR_NOT_ENOUGH_MEMORY;
            break;
        }
        URL_COMPONENTS parts = {};
        parts.dwStructSize = sizeof parts;
        parts.dwSchemeLength = static_cast<DWORD>(-1);
        parts.dwHostNameLength = static_cast<DWORD>(-1);
        parts.dwUrlPathLength = static_cast<DWORD>(-1);
        parts.dwExtraInfoLength = static_cast<DWORD>(-1);
        if (!WinHttpCrackUrl(wideUrl, 0, 0, &parts)) {
            status = GetLastError();
            LogWrite(GetLauncherLog(), ERROR,
                     "ERROR: DownloadFileFromUrl : WinHttpCrackUrl failed to separate URL into "
                     "components, ns = 0x%08x\n",
                     status);
            break;
        }
        if (parts.lpszHostName == nullptr || parts.dwHostNameLength == 0) {
            LogWrite(GetLauncherLog(), ERROR,
                     "ERROR: DownloadFileFromUrl : Empty hostname in the given URL, exiting\n");
            status = ERROR_BAD_PATHNAME;
            break;
        }

        // Room for the host name and its NUL, in bytes of this build's WCHAR.
        const size_t hostBytes = parts.dwHostNameLength * sizeof(WCHAR) + sizeof(WCHAR);
        host = static_cast<WCHAR*>(std::calloc(hostBytes, 1));
        if (host == nullptr) {
            LogWrite(GetLauncherLog(), ERROR,
                     "ERROR: DownloadFileFromUrl : Failed to alloc %d bytes for saving server "
                     "hostname\n",
                     static_cast<int>(hostBytes));
            status = ERROR_NOT_ENOUGH_MEMORY;
            break;
        }
        const errno_t copyError =
            wcsncpy_s(host, parts.dwHostNameLength + 1, parts.lpszHostName, parts.dwHostNameLength);
        if (copyError != 0) {
            LogWrite(GetLauncherLog(), ERROR,
                     "ERROR: DownloadFileFromUrl : wcsncpy_s failed to copy string %ws, errno = "
                     "%d\n",
                     parts.lpszHostName, copyError);
            status = ERROR_CANNOT_COPY;
            break;
        }

        DWORD accessType = _HasAutomaticProxy() ? WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY
                                                : WINHTTP_ACCESS_TYPE_DEFAULT_PROXY;
        if (namedProxy) {
            accessType = WINHTTP_ACCESS_TYPE_DEFAULT_PROXY;
        }
        root = WinHttpOpen(L"ZKLauncher DownloadFile/1.0", accessType, WINHTTP_NO_PROXY_NAME,
                           WINHTTP_NO_PROXY_BYPASS, 0);
        if (root == nullptr) {
            status = GetLastError();
            LogWrite(GetLauncherLog(), ERROR,
                     "ERROR: DownloadFileFromUrl : WinHttpOpen failed, ns = 0x%08x\n", status);
            break;
        }
        if (namedProxy) {
            LogWrite(GetLauncherLog(), AUDIT,
                     "AUDIT: DownloadFileFromUrl : Using proxy configuration.\n");
            wideProxy = AnsiToWide(proxy);
            if (wideProxy == nullptr) {
                LogWrite(GetLauncherLog(), ERROR,
                         "ERROR: DownloadFileFromUrl : Failed to convert '%s' to wide-char "
                         "string\n",
                         proxy);
                status = ERROR_NOT_ENOUGH_MEMORY;
                break;
            }
            WINHTTP_PROXY_INFO proxyInfo = {};
            proxyInfo.dwAccessType = WINHTTP_ACCESS_TYPE_NAMED_PROXY;
            proxyInfo.lpszProxy = wideProxy;
            proxyInfo.lpszProxyBypass = nullptr;
            if (!WinHttpSetOption(root, WINHTTP_OPTION_PROXY, &proxyInfo, sizeof proxyInfo)) {
                status = GetLastError();
                LogWrite(GetLauncherLog(), ERROR,
                         "ERROR: DownloadFileFromUrl : WinHttpSetOption 'WINHTTP_OPTION_PROXY' "
                         "failed, ns = 0x%08x\n",
                         status);
                break;
            }
        }

        DWORD protocols = WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_2;
        if (IsTLS_1_3_Supported()) {
            protocols |= WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_3;
        }
        if (!WinHttpSetOption(root, WINHTTP_OPTION_SECURE_PROTOCOLS, &protocols,
                              sizeof protocols)) {
            status = GetLastError();
            LogWrite(GetLauncherLog(), ERROR,
                     "ERROR: DownloadFileFromUrl : WinHttpSetOption failed, ns = 0x%08x\n", status);
            break;
        }

        connection = WinHttpConnect(root, host, parts.nPort, 0);
        if (connection == nullptr) {
            status = GetLastError();
            LogWrite(GetLauncherLog(), ERROR,
                     "ERROR: DownloadFileFromUrl : WinHttpConnect failed to connect to %ws:%d, "
                     "status = 0x%08x\n",
                     host, parts.nPort, status);
            break;
        }
        DWORD requestFlags = WINHTTP_FLAG_SECURE;
        if ((options & kDownloadAllowPlainHttp) != 0 && parts.nScheme == INTERNET_SCHEME_HTTP) {
            requestFlags = 0;
        }
        LPCWSTR acceptTypes[] = {L"*/*", nullptr};
        request = WinHttpOpenRequest(connection, nullptr, parts.lpszUrlPath, nullptr,
                                     WINHTTP_NO_REFERER, acceptTypes, requestFlags);
        if (request == nullptr) {
            status = GetLastError();
            LogWrite(GetLauncherLog(), ERROR,
                     "ERROR: DownloadFileFromUrl : Failed to open connect request, ns = 0x%08x\n",
                     status);
            break;
        }
        if (!WinHttpSetOption(request, WINHTTP_OPTION_CLIENT_CERT_CONTEXT,
                              WINHTTP_NO_CLIENT_CERT_CONTEXT, 0)) {
            LogWrite(GetLauncherLog(), ERROR,
                     "ERROR: DownloadFileFromUrl : Failed to set client cert context to NULL, "
                     "ignoring error, ns = 0x%08x\n",
                     GetLastError());
        }

        if (thumbprint != nullptr) {
            LogWrite(GetLauncherLog(), AUDIT,
                     "AUDIT: DownloadFileFromUrl : Verifying certificate thumbprint.\n");
            DWORD securityFlags = kIgnoreForPinning;
            if (!WinHttpSetOption(request, WINHTTP_OPTION_SECURITY_FLAGS, &securityFlags,
                                  sizeof securityFlags)) {
                status = GetLastError();
                LogWrite(GetLauncherLog(), ERROR,
                         "ERROR: DownloadFileFromUrl : Failed to set ignore certificate errors, "
                         "ns = 0x%08x\n",
                         status);
                break;
            }
            if (!WinHttpSendRequest(request, WINHTTP_NO_ADDITIONAL_HEADERS, 0,
                                    WINHTTP_NO_REQUEST_DATA, 0, 0, 0)) {
                status = GetLastError();
                LogWrite(GetLauncherLog(), ERROR,
                         "ERROR: DownloadFileFromUrl : Failed to send GET request to server "
                         "(verify certificate thumbprint), ns = 0x%08x\n",
                         status);
                break;
            }
            if (!VerifyServer(request, thumbprint)) {
                LogWrite(GetLauncherLog(), ERROR,
                         "ERROR: DownloadFileFromUrl : Failed to verify certificate thumbprint\n");
                status = ERROR_INVALID_ADDRESS;
                break;
            }
            LogWrite(GetLauncherLog(), AUDIT,
                     "AUDIT: DownloadFileFromUrl : Certificate thumbprint matches with "
                     "appliance.\n");
        } else if (!WinHttpSendRequest(request, WINHTTP_NO_ADDITIONAL_HEADERS, 0,
                                       WINHTTP_NO_REQUEST_DATA, 0, 0, 0)) {
            status = GetLastError();
            LogWrite(GetLauncherLog(), ERROR,
                     "ERROR: DownloadFileFromUrl : Failed to send GET request to server, ns = "
                     "0x%08x\n",
                     status);
            break;
        }

        if (!WinHttpReceiveResponse(request, nullptr)) {
            status = GetLastError();
            LogWrite(GetLauncherLog(), ERROR,
                     "ERROR: DownloadFileFromUrl : Failed to receive response from server, ns = "
                     "0x%08x\n",
                     status);
            break;
        }
        DWORD statusCode = 0;
        DWORD statusSize = sizeof statusCode;
        if (!WinHttpQueryHeaders(request, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                                 WINHTTP_HEADER_NAME_BY_INDEX, &statusCode, &statusSize,
                                 WINHTTP_NO_HEADER_INDEX)) {
            LogWrite(GetLauncherLog(), ERROR,
                     "ERROR: DownloadFileFromUrl : Failed to query header for status code, "
                     "continue, ns = 0x%08x\n",
                     GetLastError());
        } else if (statusCode != kHttpOk) {
            LogWrite(GetLauncherLog(), ERROR,
                     "ERROR: DownloadFileFromUrl : Status code is %d, expected %d\n", statusCode,
                     kHttpOk);
            status = ERROR_WINHTTP_INVALID_SERVER_RESPONSE;
            break;
        }
        status = _ReadBody(request, file);
    } while (false);

    if (file != INVALID_HANDLE_VALUE) {
        CloseHandle(file);
    }
    std::free(wideUrl);
    std::free(host);
    if (request != nullptr) {
        WinHttpCloseHandle(request);
    }
    if (connection != nullptr) {
        WinHttpCloseHandle(connection);
    }
    if (root != nullptr) {
        WinHttpCloseHandle(root);
    }
    std::free(wideProxy);
    return status;
}
