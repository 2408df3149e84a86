// GETs against a real nginx on loopback through the WinHTTP functions.
#include "tests/platform/winhttp/HttpFixture.h"

#include <sys/socket.h>
#include <netinet/in.h>
#include <unistd.h>

#include "platform/winhttp/Transfer.h"
#include "tests/support/ServerProcess.h"

namespace zktest {
namespace {

using HttpsTransfer = HttpsTest;

TEST_F(HttpsTransfer, BodiesArriveWholeWithTheirStatus) {
    struct Case {
        const wchar_t* path;
        DWORD status;
        const std::string* body; // null: not compared
    };
    const std::string empty;
    const std::string pieces = "first piece second piece third piece\n";
    const Case cases[] = {
        {L"/small.bin", 200, &smallBody}, {L"/empty.bin", 200, &empty},
        {L"/large.bin", 200, &largeBody}, {L"/chunked/pieces.txt", 200, &pieces},
        {L"/missing.bin", 404, nullptr},  {L"/small.bin?query=1&x=y", 200, &smallBody},
    };
    for (const Case& c : cases) {
        FetchOptions options;
        options.path = c.path;
        FetchResult result = Fetch(nginx->Port("trusted"), options);
        SCOPED_TRACE(std::string(c.path, c.path + wcslen(c.path)));
        ASSERT_EQ(result.failedStep, 0u) << result.step;
        EXPECT_EQ(result.status, c.status);
        if (c.body != nullptr) {
            EXPECT_EQ(result.body, *c.body);
        }
    }
}

TEST_F(HttpsTransfer, LargeBodyStreamsThroughTheCappedBuffer) {
    FetchOptions options;
    options.path = L"/large.bin";
    FetchResult result = Fetch(nginx->Port("trusted"), options);
    ASSERT_EQ(result.failedStep, 0u) << result.step;
    EXPECT_EQ(result.body, largeBody);
    EXPECT_LE(result.largestAvailable, zk::winhttp::Transfer::kBodyCap);
    EXPECT_GE(result.rounds, static_cast<int>(largeBody.size() / zk::winhttp::Transfer::kBodyCap));
}

TEST_F(HttpsTransfer, ServerCertificateIsTheOnePresented) {
    FetchResult result = Fetch(nginx->Port("trusted"), {});
    ASSERT_EQ(result.failedStep, 0u) << result.step;
    EXPECT_EQ(result.serverCertificate, trusted.der);
}

TEST_F(HttpsTransfer, BodyCutShortByTheServerIsAConnectionError) {
    FetchOptions options;
    options.path = L"/truncated/file";
    FetchResult result = Fetch(nginx->Port("trusted"), options);
    EXPECT_EQ(result.failedStep, static_cast<DWORD>(ERROR_WINHTTP_CONNECTION_ERROR));
    EXPECT_TRUE(result.step == "available" || result.step == "read") << result.step;
    EXPECT_LE(result.body.size(), 40000u);
}

TEST_F(HttpsTransfer, RequestsSendUserAgentAndAcceptTypes) {
    ASSERT_EQ(Fetch(nginx->Port("trusted"), {}).failedStep, 0u);
    const std::string line = "\"GET /small.bin HTTP/1.1\" 200 \"zk tests\" \"*/*\"";
    const std::string log = nginx->AccessLogHaving(line);
    EXPECT_NE(log.find(line), std::string::npos) << log;
}

TEST_F(HttpsTransfer, SecureFlagAloneSelectsTls) {
    // The request flag, not a scheme, selects TLS: a plain request to a TLS port fails.
    FetchOptions plain;
    plain.secure = false;
    FetchResult result = Fetch(nginx->Port("trusted"), plain);
    EXPECT_EQ(result.status, 400u) << result.step; // nginx answers plain HTTP on a TLS port
    EXPECT_EQ(Fetch(nginx->Port("trusted"), {}).status, 200u);
}

TEST(HttpsFailures, RefusedPortCannotConnect) {
    FreshMachine machine;
    RefusingPort refusing;
    FetchResult result = Fetch(refusing.port(), {});
    EXPECT_EQ(result.step, "send");
    EXPECT_EQ(result.failedStep, static_cast<DWORD>(ERROR_WINHTTP_CANNOT_CONNECT));
}

TEST(HttpsFailures, SilentServerTimesOut) {
    FreshMachine machine;
    // A listening socket that never answers: the TLS handshake never completes.
    const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(listener, 4), 0);
    ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size), 0);

    HttpHandle session(WinHttpOpen(L"zk", WINHTTP_ACCESS_TYPE_NO_PROXY, nullptr, nullptr, 0));
    ASSERT_TRUE(WinHttpSetTimeouts(session.handle, 0, 300, 300, 300));
    HttpHandle connection(WinHttpConnect(session.handle, L"127.0.0.1", ntohs(address.sin_port), 0));
    HttpHandle request(WinHttpOpenRequest(connection.handle, nullptr, L"/", nullptr, nullptr,
                                          nullptr, WINHTTP_FLAG_SECURE));
    SetLastError(0xdeadbeef);
    EXPECT_FALSE(WinHttpSendRequest(request.handle, nullptr, 0, nullptr, 0, 0, 0));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_WINHTTP_TIMEOUT));
    close(listener);
}

} // namespace
} // namespace zktest
