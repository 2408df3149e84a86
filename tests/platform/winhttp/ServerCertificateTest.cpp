// Server certificates are judged against the machine's ROOT store; the three security flags
// switch off exactly their own check, and the validity dates are always checked.
#include "tests/platform/winhttp/HttpFixture.h"

namespace zktest {
namespace {

using ServerCertificate = HttpsTest;

TEST_F(ServerCertificate, SecurityFlagsSwitchOffOnlyTheirCheck) {
    constexpr DWORD kCa = SECURITY_FLAG_IGNORE_UNKNOWN_CA;
    constexpr DWORD kName = SECURITY_FLAG_IGNORE_CERT_CN_INVALID;
    constexpr DWORD kUsage = SECURITY_FLAG_IGNORE_CERT_WRONG_USAGE;
    constexpr DWORD kAll = kCa | kName | kUsage;
    constexpr DWORD kSecure = ERROR_WINHTTP_SECURE_FAILURE;
    struct Case {
        const char* site;
        DWORD flags;
        DWORD expected;
    };
    const Case cases[] = {
        {"trusted", 0, 0},         {"selfsigned", 0, kSecure}, {"selfsigned", kName, kSecure},
        {"selfsigned", kCa, 0},    {"otherhost", 0, kSecure},  {"otherhost", kCa | kUsage, kSecure},
        {"otherhost", kName, 0},   {"wrongusage", 0, kSecure}, {"wrongusage", kCa | kName, kSecure},
        {"wrongusage", kUsage, 0}, {"expired", 0, kSecure},    {"expired", kAll, kSecure},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.site) + " flags " + std::to_string(c.flags));
        FetchOptions options;
        options.securityFlags = c.flags;
        FetchResult result = Fetch(nginx->Port(c.site), options);
        EXPECT_EQ(result.failedStep, c.expected) << result.step;
        if (c.expected != 0) {
            EXPECT_EQ(result.step, "send");
        }
    }
}

TEST_F(ServerCertificate, RootMissingFromTheMachineIsUnknown) {
    HCERTSTORE root =
        CertOpenStore(CERT_STORE_PROV_SYSTEM_A, 0, 0, CERT_SYSTEM_STORE_LOCAL_MACHINE, "ROOT");
    ASSERT_NE(root, nullptr);
    PCCERT_CONTEXT context = CertEnumCertificatesInStore(root, nullptr);
    ASSERT_NE(context, nullptr);
    ASSERT_TRUE(CertDeleteCertificateFromStore(context));
    CertCloseStore(root, 0);

    FetchResult result = Fetch(nginx->Port("trusted"), {});
    EXPECT_EQ(result.failedStep, static_cast<DWORD>(ERROR_WINHTTP_SECURE_FAILURE));
    FetchOptions ignoring;
    ignoring.securityFlags = SECURITY_FLAG_IGNORE_UNKNOWN_CA;
    EXPECT_EQ(Fetch(nginx->Port("trusted"), ignoring).failedStep, 0u);
}

TEST_F(ServerCertificate, DateCheckCannotBeSwitchedOff) {
    HttpHandle session(WinHttpOpen(L"zk", WINHTTP_ACCESS_TYPE_NO_PROXY, nullptr, nullptr, 0));
    HttpHandle connection(WinHttpConnect(session.handle, L"localhost", 443, 0));
    HttpHandle request(WinHttpOpenRequest(connection.handle, nullptr, L"/", nullptr, nullptr,
                                          nullptr, WINHTTP_FLAG_SECURE));
    struct Case {
        DWORD flags;
        BOOL accepted;
    };
    const Case cases[] = {
        {0x1300, TRUE},
        {SECURITY_FLAG_IGNORE_CERT_DATE_INVALID, FALSE},
        {0x1300 | SECURITY_FLAG_IGNORE_CERT_DATE_INVALID, FALSE},
        {0x1, FALSE},
    };
    for (const Case& c : cases) {
        DWORD flags = c.flags;
        SetLastError(0xdeadbeef);
        EXPECT_EQ(
            WinHttpSetOption(request.handle, WINHTTP_OPTION_SECURITY_FLAGS, &flags, sizeof flags),
            c.accepted)
            << c.flags;
        if (!c.accepted) {
            EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
        }
    }
    DWORD stored = 0, size = sizeof stored;
    ASSERT_TRUE(WinHttpQueryOption(request.handle, WINHTTP_OPTION_SECURITY_FLAGS, &stored, &size));
    EXPECT_EQ(stored, 0x1300u);
}

TEST_F(ServerCertificate, NotAvailableBeforeTheHandshake) {
    HttpHandle session(WinHttpOpen(L"zk", WINHTTP_ACCESS_TYPE_NO_PROXY, nullptr, nullptr, 0));
    HttpHandle connection(WinHttpConnect(session.handle, L"localhost",
                                         static_cast<INTERNET_PORT>(nginx->Port("trusted")), 0));
    HttpHandle request(WinHttpOpenRequest(connection.handle, nullptr, L"/small.bin", nullptr,
                                          nullptr, nullptr, WINHTTP_FLAG_SECURE));
    PCCERT_CONTEXT certificate = nullptr;
    DWORD size = sizeof certificate;
    SetLastError(0xdeadbeef);
    EXPECT_FALSE(WinHttpQueryOption(request.handle, WINHTTP_OPTION_SERVER_CERT_CONTEXT,
                                    &certificate, &size));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_WINHTTP_INCORRECT_HANDLE_STATE));

    ASSERT_TRUE(WinHttpSendRequest(request.handle, nullptr, 0, nullptr, 0, 0, 0));
    size = 4;
    SetLastError(0xdeadbeef);
    EXPECT_FALSE(WinHttpQueryOption(request.handle, WINHTTP_OPTION_SERVER_CERT_CONTEXT,
                                    &certificate, &size));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(size, sizeof(PCCERT_CONTEXT));
    ASSERT_TRUE(WinHttpQueryOption(request.handle, WINHTTP_OPTION_SERVER_CERT_CONTEXT, &certificate,
                                   &size));
    BYTE hash[32];
    DWORD hashSize = sizeof hash;
    ASSERT_TRUE(
        CertGetCertificateContextProperty(certificate, CERT_SHA256_HASH_PROP_ID, hash, &hashSize));
    char text[65] = {};
    for (int i = 0; i < 32; ++i)
        std::snprintf(text + 2 * i, 3, "%02x", hash[i]);
    EXPECT_EQ(std::string(text), trusted.Sha256Hex());
    CertFreeCertificateContext(certificate);
}

} // namespace
} // namespace zktest
