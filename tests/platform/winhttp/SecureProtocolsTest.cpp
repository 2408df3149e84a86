// Which TLS versions a session may use: TLS 1.2, and TLS 1.3 from Windows build 20348 on.
#include "tests/platform/winhttp/HttpFixture.h"

#include "tests/support/MachineSettings.h"

namespace zktest {
namespace {

BOOL SetProtocols(HINTERNET session, DWORD protocols) {
    return WinHttpSetOption(session, WINHTTP_OPTION_SECURE_PROTOCOLS, &protocols, sizeof protocols);
}

TEST(SecureProtocolsOption, Tls13OnlyWhereTheWindowsBuildHasIt) {
    constexpr DWORD k12 = WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_2;
    constexpr DWORD k13 = WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_3;
    struct Case {
        const char* build;
        DWORD protocols;
        BOOL accepted;
        DWORD defaults;
    };
    const Case cases[] = {
        {"20348", k12 | k13, TRUE, k12 | k13},
        {"20348", k13, TRUE, k12 | k13},
        {"22621", k13, TRUE, k12 | k13},
        {"17763", k12 | k13, FALSE, k12},
        {"17763", k13, FALSE, k12},
        {"17763", k12, TRUE, k12},
        {"20348", 0x4000, FALSE, k12 | k13},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.build) + " " + std::to_string(c.protocols));
        FreshMachine machine;
        SetWindowsVersion(10, 0, static_cast<DWORD>(std::stoul(c.build)));
        HttpHandle session(WinHttpOpen(L"zk", WINHTTP_ACCESS_TYPE_NO_PROXY, nullptr, nullptr, 0));
        DWORD defaults = 0, size = sizeof defaults;
        ASSERT_TRUE(
            WinHttpQueryOption(session.handle, WINHTTP_OPTION_SECURE_PROTOCOLS, &defaults, &size));
        EXPECT_EQ(defaults, c.defaults);
        SetLastError(0xdeadbeef);
        EXPECT_EQ(SetProtocols(session.handle, c.protocols), c.accepted);
        if (!c.accepted) {
            EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
        }
    }
}

TEST(SecureProtocolsOption, OnlySessionsTakeIt) {
    FreshMachine machine;
    HttpHandle session(WinHttpOpen(L"zk", WINHTTP_ACCESS_TYPE_NO_PROXY, nullptr, nullptr, 0));
    HttpHandle connection(WinHttpConnect(session.handle, L"localhost", 443, 0));
    SetLastError(0xdeadbeef);
    EXPECT_FALSE(SetProtocols(connection.handle, WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_2));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_WINHTTP_INCORRECT_HANDLE_TYPE));
}

using SecureProtocols = HttpsTest;

TEST_F(SecureProtocols, HandshakeUsesOnlyTheEnabledVersions) {
    constexpr DWORD k12 = WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_2;
    constexpr DWORD k13 = WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_3;
    constexpr DWORD kOld = WINHTTP_FLAG_SECURE_PROTOCOL_TLS1 | WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_1;
    struct Case {
        const char* site;
        DWORD protocols;
        DWORD expected;
        const char* negotiated;
    };
    const Case cases[] = {
        {"tls12", k12, 0, "TLSv1.2"},
        {"tls12", k12 | k13, 0, "TLSv1.2"},
        {"tls12", k13, ERROR_WINHTTP_SECURE_FAILURE, nullptr},
        {"tls13", k13, 0, "TLSv1.3"},
        {"tls13", k12 | k13, 0, "TLSv1.3"},
        {"tls13", k12, ERROR_WINHTTP_SECURE_FAILURE, nullptr},
        {"trusted", kOld, ERROR_WINHTTP_SECURE_FAILURE, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.site) + " " + std::to_string(c.protocols));
        FetchOptions options;
        options.protocols = c.protocols;
        FetchResult result = Fetch(nginx->Port(c.site), options);
        EXPECT_EQ(result.failedStep, c.expected) << result.step;
        if (c.negotiated != nullptr) {
            const std::string line = std::to_string(nginx->Port(c.site)) +
                                     " \"GET /small.bin HTTP/1.1\" 200 \"zk tests\" \"*/*\" " +
                                     c.negotiated;
            const std::string log = nginx->AccessLogHaving(line);
            EXPECT_NE(log.find(line), std::string::npos) << log;
        }
    }
}

} // namespace
} // namespace zktest
