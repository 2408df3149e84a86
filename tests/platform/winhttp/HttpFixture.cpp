#include "tests/platform/winhttp/HttpFixture.h"

#include <wincrypt.h>

namespace zktest {

namespace {
std::string PseudoRandomText(size_t size, unsigned seed) {
    std::string out(size, '\0');
    unsigned state = seed;
    for (char& c : out) {
        state = state * 1103515245u + 12345u;
        c = static_cast<char>(state >> 16);
    }
    return out;
}
} // namespace

void HttpsTest::SetUp() {
    pki = std::make_unique<TestPki>(machine.root().parent_path());
    trusted = pki->Issue({"trusted"});
    selfSigned = pki->Issue({"selfsigned", {"localhost"}, true});
    otherHost = pki->Issue({"otherhost", {"other.example"}});
    expired = pki->Issue({"expired", {"localhost"}, false, -30, -1});
    wrongUsage = pki->Issue({"wrongusage", {"localhost"}, false, -1, 30, false});
    AddToMachineStore("ROOT", pki->root().der);
    backend = std::make_unique<TruncatingBackend>(1000000, 40000);
    nginx = std::make_unique<NginxServer>(
        std::vector<NginxSite>{{"trusted", trusted},
                               {"tls12", trusted, "TLSv1.2"},
                               {"tls13", trusted, "TLSv1.3"},
                               {"selfsigned", selfSigned},
                               {"otherhost", otherHost},
                               {"expired", expired},
                               {"wrongusage", wrongUsage}},
        backend->port());
    smallBody = "a small body\n";
    largeBody = PseudoRandomText(3 * 1024 * 1024 + 17, 7);
    WriteTextFile(nginx->DocumentRoot() / "small.bin", smallBody);
    WriteTextFile(nginx->DocumentRoot() / "empty.bin", "");
    WriteTextFile(nginx->DocumentRoot() / "large.bin", largeBody);
    WriteTextFile(nginx->DocumentRoot() / "chunked" / "pieces.txt",
                  "first piece<!--# echo var=\"ssi_missing\" default=\" second piece\" -->"
                  " third piece\n");
}

FetchResult Fetch(int port, const FetchOptions& options) {
    FetchResult result;
    auto fail = [&result](const char* step) {
        result.failedStep = GetLastError();
        result.step = step;
        return result;
    };
    HttpHandle session(WinHttpOpen(L"zk tests", options.accessType,
                                   options.namedProxy.empty() ? WINHTTP_NO_PROXY_NAME
                                                              : options.namedProxy.c_str(),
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
    HttpHandle request(WinHttpOpenRequest(connection.handle, nullptr, options.path.c_str(),
                                          nullptr, WINHTTP_NO_REFERER, accept,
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
