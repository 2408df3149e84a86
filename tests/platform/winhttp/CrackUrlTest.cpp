#include <string>

#include <gtest/gtest.h>

#include <windows.h>
#include <winhttp.h>

namespace {

std::wstring Part(const wchar_t* pointer, DWORD length) {
    return pointer == nullptr ? std::wstring() : std::wstring(pointer, length);
}

TEST(CrackUrl, SplitsIntoPointersIntoTheUrl) {
    struct Case {
        const wchar_t* url;
        INTERNET_SCHEME scheme;
        const wchar_t* host;
        INTERNET_PORT port;
        const wchar_t* path;
        const wchar_t* extra;
    };
    const Case cases[] = {
        {L"https://example.com/a/b.msi", INTERNET_SCHEME_HTTPS, L"example.com", 443, L"/a/b.msi",
         L""},
        {L"http://example.com", INTERNET_SCHEME_HTTP, L"example.com", 80, L"", L""},
        {L"HTTPS://Host:8443/x?y=1#f", INTERNET_SCHEME_HTTPS, L"Host", 8443, L"/x", L"?y=1#f"},
        {L"https://user:pw@host:1/p", INTERNET_SCHEME_HTTPS, L"host", 1, L"/p", L""},
        {L"https://[::1]:9/p", INTERNET_SCHEME_HTTPS, L"[::1]", 9, L"/p", L""},
        {L"https:///only/path", INTERNET_SCHEME_HTTPS, L"", 443, L"/only/path", L""},
        {L"https://h?q", INTERNET_SCHEME_HTTPS, L"h", 443, L"", L"?q"},
    };
    for (const Case& c : cases) {
        URL_COMPONENTS parts = {};
        parts.dwStructSize = sizeof parts;
        parts.dwSchemeLength = parts.dwHostNameLength = parts.dwUrlPathLength =
            parts.dwExtraInfoLength = static_cast<DWORD>(-1);
        SetLastError(0xdeadbeef);
        ASSERT_TRUE(WinHttpCrackUrl(c.url, 0, 0, &parts)) << GetLastError();
        EXPECT_EQ(parts.nScheme, c.scheme);
        EXPECT_EQ(Part(parts.lpszHostName, parts.dwHostNameLength), c.host);
        EXPECT_EQ(parts.nPort, c.port);
        EXPECT_EQ(Part(parts.lpszUrlPath, parts.dwUrlPathLength), c.path);
        EXPECT_EQ(Part(parts.lpszExtraInfo, parts.dwExtraInfoLength), c.extra);
        // The path pointer runs to the end of the URL, query included.
        EXPECT_EQ(std::wstring(parts.lpszUrlPath), std::wstring(c.path) + c.extra);
        EXPECT_EQ(parts.lpszUserName, nullptr) << "not asked for";
    }
}

TEST(CrackUrl, RefusesWhatIsNotAnHttpUrl) {
    struct Case {
        const wchar_t* url;
        DWORD error;
    };
    const Case cases[] = {
        {L"ftp://example.com/x", ERROR_WINHTTP_UNRECOGNIZED_SCHEME},
        {L"example.com/x", ERROR_WINHTTP_UNRECOGNIZED_SCHEME},
        {L"://example.com/x", ERROR_WINHTTP_UNRECOGNIZED_SCHEME},
        {L"", ERROR_WINHTTP_UNRECOGNIZED_SCHEME},
        {L"https://host:99999/", ERROR_WINHTTP_INVALID_URL},
        {L"https://host:12a/", ERROR_WINHTTP_INVALID_URL},
        {L"https://host:/", ERROR_WINHTTP_INVALID_URL},
        {L"https://[::1/", ERROR_WINHTTP_INVALID_URL},
    };
    for (const Case& c : cases) {
        URL_COMPONENTS parts = {};
        parts.dwStructSize = sizeof parts;
        parts.dwHostNameLength = static_cast<DWORD>(-1);
        SetLastError(0xdeadbeef);
        EXPECT_FALSE(WinHttpCrackUrl(c.url, 0, 0, &parts));
        EXPECT_EQ(GetLastError(), c.error) << std::wstring(c.url).size();
    }
    URL_COMPONENTS wrongSize = {};
    wrongSize.dwStructSize = sizeof wrongSize - 8;
    SetLastError(0xdeadbeef);
    EXPECT_FALSE(WinHttpCrackUrl(L"https://h/", 0, 0, &wrongSize));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST(CrackUrl, CopiesIntoCallerBuffersWhenGiven) {
    wchar_t host[8];
    URL_COMPONENTS parts = {};
    parts.dwStructSize = sizeof parts;
    parts.lpszHostName = host;
    parts.dwHostNameLength = 8;
    ASSERT_TRUE(WinHttpCrackUrl(L"https://abcdefg/x", 0, 0, &parts));
    EXPECT_EQ(std::wstring(host), L"abcdefg");
    EXPECT_EQ(parts.dwHostNameLength, 7u);

    parts.dwHostNameLength = 8;
    SetLastError(0xdeadbeef);
    EXPECT_FALSE(WinHttpCrackUrl(L"https://abcdefgh/x", 0, 0, &parts));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(parts.dwHostNameLength, 9u);
}

TEST(CrackUrl, HonoursAnExplicitLength) {
    URL_COMPONENTS parts = {};
    parts.dwStructSize = sizeof parts;
    parts.dwUrlPathLength = static_cast<DWORD>(-1);
    ASSERT_TRUE(WinHttpCrackUrl(L"https://h/abc/def", 13, 0, &parts));
    EXPECT_EQ(Part(parts.lpszUrlPath, parts.dwUrlPathLength), L"/abc");
}

} // namespace
