// MultiByteToWideChar for the ANSI code page (UTF-8 on this machine) and UTF-8. A WCHAR here
// holds a whole code point, so counts are of code points.
#include <windows.h>

#include "platform/machine/Text.h"

extern "C" int WINAPI MultiByteToWideChar(UINT CodePage, DWORD dwFlags, LPCCH lpMultiByteStr,
                                          int cbMultiByte, LPWSTR lpWideCharStr, int cchWideChar) {
    if (CodePage != CP_ACP && CodePage != CP_UTF8) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // UTF-8 takes no flag but MB_ERR_INVALID_CHARS; the ANSI code page also takes the
    // precomposed-form flag, which changes nothing for UTF-8.
    DWORD allowed = MB_ERR_INVALID_CHARS | (CodePage == CP_ACP ? MB_PRECOMPOSED : 0);
    if ((dwFlags & ~allowed) != 0) {
        SetLastError(ERROR_INVALID_FLAGS);
        return 0;
    }
    if (lpMultiByteStr == nullptr || cbMultiByte == 0 || cbMultiByte < -1 || cchWideChar < 0 ||
        (cchWideChar > 0 && lpWideCharStr == nullptr)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // With -1 the text ends at its NUL, which is converted and counted too.
    size_t length = cbMultiByte == -1 ? std::char_traits<char>::length(lpMultiByteStr) + 1
                                      : static_cast<size_t>(cbMultiByte);
    std::u32string wide;
    if (!zk::machine::DecodeUtf8(std::string_view(lpMultiByteStr, length), wide,
                                 (dwFlags & MB_ERR_INVALID_CHARS) != 0)) {
        SetLastError(ERROR_NO_UNICODE_TRANSLATION);
        return 0;
    }
    int needed = static_cast<int>(wide.size());
    if (cchWideChar == 0)
        return needed;
    if (cchWideChar < needed) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    for (int i = 0; i < needed; ++i)
        lpWideCharStr[i] = static_cast<WCHAR>(wide[static_cast<size_t>(i)]);
    return needed;
}
