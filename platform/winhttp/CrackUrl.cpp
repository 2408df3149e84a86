// WinHttpCrackUrl: splits an http or https URL into its parts. A component whose buffer pointer
// is null but whose length is non-zero gets a pointer into the URL itself (and its length); one
// with a buffer gets a copy, NUL-terminated.
#include <cstring>
#include <cwchar>
#include <cwctype>
#include <string_view>

#include "platform/winhttp/HttpObjects.h"

namespace {

struct Part {
    size_t begin = 0;
    size_t length = 0;
};

bool EqualsNoCase(std::wstring_view text, const wchar_t* word) {
    if (text.size() != std::wcslen(word))
        return false;
    for (size_t i = 0; i < text.size(); ++i)
        if (std::towlower(static_cast<wint_t>(text[i])) != static_cast<wint_t>(word[i]))
            return false;
    return true;
}

// Fills one component; false with ERROR_INSUFFICIENT_BUFFER when its buffer is too small.
bool Give(const wchar_t* url, const Part& part, LPWSTR& pointer, DWORD& length) {
    if (pointer == nullptr) {
        if (length != 0) {
            pointer = const_cast<LPWSTR>(url + part.begin);
            length = static_cast<DWORD>(part.length);
        }
        return true;
    }
    if (length <= part.length) {
        length = static_cast<DWORD>(part.length + 1);
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return false;
    }
    std::wmemcpy(pointer, url + part.begin, part.length);
    pointer[part.length] = 0;
    length = static_cast<DWORD>(part.length);
    return true;
}

} // namespace

extern "C" BOOL WINAPI WinHttpCrackUrl(LPCWSTR pwszUrl, DWORD dwUrlLength, DWORD dwFlags,
                                       LPURL_COMPONENTS lpUrlComponents) {
    using zk::winhttp::FailWith;
    if (pwszUrl == nullptr || lpUrlComponents == nullptr ||
        lpUrlComponents->dwStructSize != sizeof(URL_COMPONENTS))
        return FailWith(FALSE, ERROR_INVALID_PARAMETER);
    const std::wstring_view url(pwszUrl, dwUrlLength == 0 ? std::wcslen(pwszUrl) : dwUrlLength);

    const size_t schemeEnd = url.find(L"://");
    if (schemeEnd == std::wstring_view::npos || schemeEnd == 0)
        return FailWith(FALSE, ERROR_WINHTTP_UNRECOGNIZED_SCHEME);
    const std::wstring_view schemeText = url.substr(0, schemeEnd);
    INTERNET_SCHEME scheme = 0;
    INTERNET_PORT port = 0;
    if (EqualsNoCase(schemeText, L"http")) {
        scheme = INTERNET_SCHEME_HTTP;
        port = INTERNET_DEFAULT_HTTP_PORT;
    } else if (EqualsNoCase(schemeText, L"https")) {
        scheme = INTERNET_SCHEME_HTTPS;
        port = INTERNET_DEFAULT_HTTPS_PORT;
    } else {
        return FailWith(FALSE, ERROR_WINHTTP_UNRECOGNIZED_SCHEME);
    }

    const size_t authorityBegin = schemeEnd + 3;
    size_t authorityEnd = url.find_first_of(L"/?#", authorityBegin);
    if (authorityEnd == std::wstring_view::npos)
        authorityEnd = url.size();
    Part user{authorityBegin, 0}, password{authorityBegin, 0};
    size_t hostBegin = authorityBegin;
    const size_t at = url.substr(0, authorityEnd).rfind(L'@');
    if (at != std::wstring_view::npos && at >= authorityBegin) {
        const size_t colon = url.substr(0, at).find(L':', authorityBegin);
        if (colon != std::wstring_view::npos) {
            user = {authorityBegin, colon - authorityBegin};
            password = {colon + 1, at - colon - 1};
        } else {
            user = {authorityBegin, at - authorityBegin};
            password = {at, 0};
        }
        hostBegin = at + 1;
        if (dwFlags & ICU_REJECT_USERPWD)
            return FailWith(FALSE, ERROR_WINHTTP_INVALID_URL);
    }
    size_t hostEnd = authorityEnd;
    if (hostBegin < authorityEnd && url[hostBegin] == L'[') {
        const size_t close = url.find(L']', hostBegin);
        if (close == std::wstring_view::npos || close >= authorityEnd)
            return FailWith(FALSE, ERROR_WINHTTP_INVALID_URL);
        hostEnd = close + 1;
        if (hostEnd < authorityEnd && url[hostEnd] != L':')
            return FailWith(FALSE, ERROR_WINHTTP_INVALID_URL);
    } else {
        const size_t colon = url.substr(0, authorityEnd).find(L':', hostBegin);
        if (colon != std::wstring_view::npos)
            hostEnd = colon;
    }
    if (hostEnd < authorityEnd) {
        const std::wstring_view digits = url.substr(hostEnd + 1, authorityEnd - hostEnd - 1);
        if (digits.empty() || digits.size() > 5)
            return FailWith(FALSE, ERROR_WINHTTP_INVALID_URL);
        unsigned long value = 0;
        for (wchar_t c : digits) {
            if (c < L'0' || c > L'9')
                return FailWith(FALSE, ERROR_WINHTTP_INVALID_URL);
            value = value * 10 + static_cast<unsigned long>(c - L'0');
        }
        if (value > 65535)
            return FailWith(FALSE, ERROR_WINHTTP_INVALID_URL);
        port = static_cast<INTERNET_PORT>(value);
    }
    const Part host{hostBegin, hostEnd - hostBegin};

    size_t extraBegin = url.find_first_of(L"?#", authorityEnd);
    if (extraBegin == std::wstring_view::npos)
        extraBegin = url.size();
    const Part path{authorityEnd, extraBegin - authorityEnd};
    const Part extra{extraBegin, url.size() - extraBegin};

    URL_COMPONENTS& out = *lpUrlComponents;
    if (!Give(pwszUrl, Part{0, schemeEnd}, out.lpszScheme, out.dwSchemeLength) ||
        !Give(pwszUrl, host, out.lpszHostName, out.dwHostNameLength) ||
        !Give(pwszUrl, user, out.lpszUserName, out.dwUserNameLength) ||
        !Give(pwszUrl, password, out.lpszPassword, out.dwPasswordLength) ||
        !Give(pwszUrl, path, out.lpszUrlPath, out.dwUrlPathLength) ||
        !Give(pwszUrl, extra, out.lpszExtraInfo, out.dwExtraInfoLength))
        return FALSE;
    out.nScheme = scheme;
    out.nPort = port;
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}
