#include "tests/platform/winhttp/HttpFixture.h"

namespace zktest {
namespace {

class QueryHeaders : public HttpsTest {
protected:
    void SetUp() override {
        HttpsTest::SetUp();
        session = std::make_unique<HttpHandle>(
            WinHttpOpen(L"zk", WINHTTP_ACCESS_TYPE_NO_PROXY, nullptr, nullptr, 0));
        connection = std::make_unique<HttpHandle>(WinHttpConnect(
            session->handle, L"localhost", static_cast<INTERNET_PORT>(nginx->Port("trusted")), 0));
        request = std::make_unique<HttpHandle>(WinHttpOpenRequest(connection->handle, nullptr,
                                                                  L"/small.bin", nullptr, nullptr,
                                                                  nullptr, WINHTTP_FLAG_SECURE));
        ASSERT_TRUE(WinHttpSendRequest(request->handle, nullptr, 0, nullptr, 0, 0, 0));
        ASSERT_TRUE(WinHttpReceiveResponse(request->handle, nullptr));
    }
    std::unique_ptr<HttpHandle> session, connection, request;
};

TEST_F(QueryHeaders, TextAndNumbers) {
    struct Case {
        DWORD level;
        const wchar_t* name;
        const wchar_t* text;
    };
    const std::wstring length = std::to_wstring(smallBody.size());
    const Case cases[] = {
        {WINHTTP_QUERY_STATUS_CODE, nullptr, L"200"},
        {WINHTTP_QUERY_STATUS_TEXT, nullptr, L"OK"},
        {WINHTTP_QUERY_VERSION, nullptr, L"HTTP/1.1"},
        {WINHTTP_QUERY_CONTENT_LENGTH, nullptr, length.c_str()},
        {WINHTTP_QUERY_CONTENT_TYPE, nullptr, L"application/octet-stream"},
        {WINHTTP_QUERY_CUSTOM, L"server", L"nginx/1.22.1"},
    };
    for (const Case& c : cases) {
        wchar_t text[64] = {};
        DWORD size = sizeof text;
        ASSERT_TRUE(WinHttpQueryHeaders(request->handle, c.level, c.name, text, &size, nullptr))
            << c.level;
        if (c.level == WINHTTP_QUERY_CUSTOM) {
            EXPECT_EQ(std::wstring(text).rfind(L"nginx", 0), 0u);
        } else
            EXPECT_EQ(std::wstring(text), c.text);
        EXPECT_EQ(size, wcslen(text) * sizeof(WCHAR));
    }
    DWORD number = 0, size = sizeof number;
    ASSERT_TRUE(WinHttpQueryHeaders(request->handle,
                                    WINHTTP_QUERY_CONTENT_LENGTH | WINHTTP_QUERY_FLAG_NUMBER,
                                    nullptr, &number, &size, nullptr));
    EXPECT_EQ(number, smallBody.size());
}

TEST_F(QueryHeaders, SizesAndMissingHeaders) {
    DWORD size = 0;
    SetLastError(0xdeadbeef);
    EXPECT_FALSE(WinHttpQueryHeaders(request->handle, WINHTTP_QUERY_STATUS_TEXT, nullptr, nullptr,
                                     &size, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(size, 3 * sizeof(WCHAR)); // "OK" and its NUL

    DWORD number = 0;
    size = 2;
    SetLastError(0xdeadbeef);
    EXPECT_FALSE(WinHttpQueryHeaders(request->handle,
                                     WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER, nullptr,
                                     &number, &size, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(size, sizeof(DWORD));

    wchar_t text[32];
    size = sizeof text;
    DWORD index = 0;
    SetLastError(0xdeadbeef);
    EXPECT_FALSE(WinHttpQueryHeaders(request->handle, WINHTTP_QUERY_CUSTOM, L"X-Missing", text,
                                     &size, &index));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_WINHTTP_HEADER_NOT_FOUND));

    size = sizeof text;
    ASSERT_TRUE(
        WinHttpQueryHeaders(request->handle, WINHTTP_QUERY_CUSTOM, L"Server", text, &size, &index));
    EXPECT_EQ(index, 1u);
    size = sizeof text;
    SetLastError(0xdeadbeef);
    EXPECT_FALSE(
        WinHttpQueryHeaders(request->handle, WINHTTP_QUERY_CUSTOM, L"Server", text, &size, &index));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_WINHTTP_HEADER_NOT_FOUND));
}

} // namespace
} // namespace zktest
