// Handle checks and the options that take effect without a server.
#include <gtest/gtest.h>

#include <windows.h>
#include <winhttp.h>

#include "tests/platform/winhttp/HttpFixture.h"

namespace zktest {
namespace {

TEST(HttpHandles, WrongOrStaleHandlesAreRefused) {
    FreshMachine machine;
    HINTERNET session = WinHttpOpen(L"zk", WINHTTP_ACCESS_TYPE_NO_PROXY, nullptr, nullptr, 0);
    ASSERT_NE(session, nullptr);
    HttpHandle connection(WinHttpConnect(session, L"localhost", 443, 0));
    ASSERT_NE(connection.handle, nullptr);

    SetLastError(0xdeadbeef);
    EXPECT_EQ(WinHttpOpenRequest(session, nullptr, L"/", nullptr, nullptr, nullptr, 0), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_WINHTTP_INCORRECT_HANDLE_TYPE));
    SetLastError(0xdeadbeef);
    EXPECT_EQ(WinHttpConnect(connection.handle, L"localhost", 443, 0), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_WINHTTP_INCORRECT_HANDLE_TYPE));

    ASSERT_TRUE(WinHttpCloseHandle(session));
    SetLastError(0xdeadbeef);
    EXPECT_FALSE(WinHttpCloseHandle(session));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    SetLastError(0xdeadbeef);
    EXPECT_EQ(WinHttpConnect(session, L"localhost", 443, 0), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    // The connection outlives its closed session.
    HttpHandle request(
        WinHttpOpenRequest(connection.handle, nullptr, L"/", nullptr, nullptr, nullptr, 0));
    EXPECT_NE(request.handle, nullptr);
    SetLastError(0xdeadbeef);
    EXPECT_FALSE(WinHttpCloseHandle(nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST(HttpHandles, OpenRefusesBadAccessTypesAndAsyncUse) {
    FreshMachine machine;
    struct Case {
        DWORD accessType;
        const wchar_t* proxy;
        DWORD flags;
        DWORD error;
    };
    const Case cases[] = {
        {WINHTTP_ACCESS_TYPE_NAMED_PROXY, nullptr, 0, ERROR_INVALID_PARAMETER},
        {WINHTTP_ACCESS_TYPE_NAMED_PROXY, L"", 0, ERROR_INVALID_PARAMETER},
        {2, nullptr, 0, ERROR_INVALID_PARAMETER},
        {WINHTTP_ACCESS_TYPE_NO_PROXY, nullptr, WINHTTP_FLAG_ASYNC, ERROR_NOT_SUPPORTED},
    };
    for (const Case& c : cases) {
        SetLastError(0xdeadbeef);
        EXPECT_EQ(WinHttpOpen(L"zk", c.accessType, c.proxy, nullptr, c.flags), nullptr);
        EXPECT_EQ(GetLastError(), c.error) << c.accessType;
    }
}

TEST(HttpHandles, StepsOutOfOrderAreRefused) {
    FreshMachine machine;
    HttpHandle session(WinHttpOpen(L"zk", WINHTTP_ACCESS_TYPE_NO_PROXY, nullptr, nullptr, 0));
    HttpHandle connection(WinHttpConnect(session.handle, L"localhost", 443, 0));
    HttpHandle request(WinHttpOpenRequest(connection.handle, nullptr, L"/", nullptr, nullptr,
                                          nullptr, WINHTTP_FLAG_SECURE));
    DWORD value = 0, size = sizeof value;
    SetLastError(0xdeadbeef);
    EXPECT_FALSE(WinHttpReceiveResponse(request.handle, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_WINHTTP_CANNOT_CALL_BEFORE_SEND));
    SetLastError(0xdeadbeef);
    EXPECT_FALSE(WinHttpQueryDataAvailable(request.handle, &value));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_WINHTTP_CANNOT_CALL_BEFORE_SEND));
    SetLastError(0xdeadbeef);
    EXPECT_FALSE(WinHttpQueryHeaders(request.handle,
                                     WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER, nullptr,
                                     &value, &size, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_WINHTTP_CANNOT_CALL_BEFORE_SEND));
}

TEST(HttpHandles, ClientCertificateCanOnlyBeCleared) {
    FreshMachine machine;
    HttpHandle session(WinHttpOpen(L"zk", WINHTTP_ACCESS_TYPE_NO_PROXY, nullptr, nullptr, 0));
    HttpHandle connection(WinHttpConnect(session.handle, L"localhost", 443, 0));
    HttpHandle request(WinHttpOpenRequest(connection.handle, nullptr, L"/", nullptr, nullptr,
                                          nullptr, WINHTTP_FLAG_SECURE));
    EXPECT_TRUE(WinHttpSetOption(request.handle, WINHTTP_OPTION_CLIENT_CERT_CONTEXT,
                                 WINHTTP_NO_CLIENT_CERT_CONTEXT, 0));
    SetLastError(0xdeadbeef);
    EXPECT_FALSE(WinHttpSetOption(session.handle, WINHTTP_OPTION_CLIENT_CERT_CONTEXT,
                                  WINHTTP_NO_CLIENT_CERT_CONTEXT, 0));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_WINHTTP_INCORRECT_HANDLE_TYPE));
    SetLastError(0xdeadbeef);
    EXPECT_FALSE(WinHttpSetOption(request.handle, 12345, nullptr, 0));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_WINHTTP_INVALID_OPTION));
}

TEST(HttpHandles, ProxyOptionNamesTheProxyOfTheSession) {
    FreshMachine machine;
    HttpHandle session(WinHttpOpen(L"zk", WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, nullptr, nullptr, 0));
    WINHTTP_PROXY_INFO info = {};
    info.dwAccessType = WINHTTP_ACCESS_TYPE_NAMED_PROXY;
    wchar_t name[] = L"proxy.example:3128";
    info.lpszProxy = name;
    SetLastError(0xdeadbeef);
    EXPECT_FALSE(WinHttpSetOption(session.handle, WINHTTP_OPTION_PROXY, &info, sizeof info - 1));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    ASSERT_TRUE(WinHttpSetOption(session.handle, WINHTTP_OPTION_PROXY, &info, sizeof info));

    DWORD size = 0;
    SetLastError(0xdeadbeef);
    EXPECT_FALSE(WinHttpQueryOption(session.handle, WINHTTP_OPTION_PROXY, nullptr, &size));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(size, sizeof(WINHTTP_PROXY_INFO) + (wcslen(name) + 1) * sizeof(WCHAR));
    std::vector<unsigned char> buffer(size);
    ASSERT_TRUE(WinHttpQueryOption(session.handle, WINHTTP_OPTION_PROXY, buffer.data(), &size));
    const auto* stored = reinterpret_cast<const WINHTTP_PROXY_INFO*>(buffer.data());
    EXPECT_EQ(stored->dwAccessType, static_cast<DWORD>(WINHTTP_ACCESS_TYPE_NAMED_PROXY));
    EXPECT_EQ(std::wstring(stored->lpszProxy), name);
    EXPECT_EQ(stored->lpszProxyBypass, nullptr);
}

} // namespace
} // namespace zktest
