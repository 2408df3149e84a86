#include "tests/platform/winhttp/HttpFixture.h"

#include <wincrypt.h>

namespace zktest {

FetchResult Fetch(int port, const FetchOptions& options) {
    FetchResult result;
    auto fail = [&result](const char* step) {
        result.failedStep = GetLastError();
        result.step = step;
        return result;
    };
    HttpHandle session(
        WinHttpOpen(L"zk tests", options.accessType,
                    options.namedProxy.empty() ? WINHTTP_NO_PROXY_NAME : options.namedProxy.c_str(),
                    WINHTTP_NO_PROXY_BYPASS, 0));
    if (session.handle == nullptr)
        return fail("open");
    if (options.protocols != 0) {
        DWORD protocols = options.protocols;
        if (!WinHttpSetOption(session.handle, WINHTTP_OPTION_SECURE_PROTOCOLS, &protocols,
                              sizeof protocols))
            return fail("protocols");
    }
    const std::wstring host(options.host.begin(), options.host.end());
    HttpHandle connection(
        WinHttpConnect(session.handle, host.c_str(), static_cast<INTERNET_PORT>(port), 0));
    if (connection.handle == nullptr)
        return fail("connect");
    const wchar_t* accept[] = {L"*/*", nullptr};
    HttpHandle request(WinHttpOpenRequest(connection.handle, nullptr, options.path.c_str(), nullptr,
                                          WINHTTP_NO_REFERER, accept,
                                          options.secure ? WINHTTP_FLAG_SECURE : 0));
    if (request.handle == nullptr)
        return fail("request");
    if (options.securityFlags != 0) {
        DWORD flags = options.securityFlags;
        if (!WinHttpSetOption(request.handle, WINHTTP_OPTION_SECURITY_FLAGS, &flags, sizeof flags))
            return fail("flags");
    }
    if (!WinHttpSendRequest(request.handle, WINHTTP_NO_ADDITIONAL_HEADERS, 0,
                            WINHTTP_NO_REQUEST_DATA, 0, 0, 0))
        return fail("send");
    if (options.secure) {
        PCCERT_CONTEXT certificate = nullptr;
        DWORD size = sizeof certificate;
        if (!WinHttpQueryOption(request.handle, WINHTTP_OPTION_SERVER_CERT_CONTEXT, &certificate,
                                &size))
            return fail("certificate");
        result.serverCertificate.assign(certificate->pbCertEncoded,
                                        certificate->pbCertEncoded + certificate->cbCertEncoded);
        CertFreeCertificateContext(certificate);
    }
    if (!WinHttpReceiveResponse(request.handle, nullptr))
        return fail("receive");
    DWORD size = sizeof result.status;
    if (!WinHttpQueryHeaders(request.handle, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                             WINHTTP_HEADER_NAME_BY_INDEX, &result.status, &size,
                             WINHTTP_NO_HEADER_INDEX))
        return fail("status");
    for (;;) {
        DWORD available = 0;
        if (!WinHttpQueryDataAvailable(request.handle, &available))
            return fail("available");
        if (available == 0)
            break;
        ++result.rounds;
        result.largestAvailable = std::max(result.largestAvailable, available);
        std::string piece(available, '\0');
        DWORD read = 0;
        if (!WinHttpReadData(request.handle, piece.data(), available, &read))
            return fail("read");
        if (read == 0)
            break;
        result.body.append(piece, 0, read);
    }
    return result;
}

} // namespace zktest
