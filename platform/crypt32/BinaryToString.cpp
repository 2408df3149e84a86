// CryptBinaryToStringA for the raw hexadecimal format: two lower-case digits per byte, no
// separators, and a line break at the end unless CRYPT_STRING_NOCRLF is given.
#include <cstring>
#include <string>

#include "platform/crypt32/CertObjects.h"

using zk::crypt32::FailWith;

extern "C" BOOL WINAPI CryptBinaryToStringA(const BYTE* pbBinary, DWORD cbBinary, DWORD dwFlags,
                                            LPSTR pszString, DWORD* pcchString) {
    constexpr DWORD kFormatMask = 0x0000ffff;
    constexpr DWORD kKnownModifiers = CRYPT_STRING_NOCRLF | CRYPT_STRING_NOCR;
    if (pcchString == nullptr || (pbBinary == nullptr && cbBinary != 0))
        return FailWith(FALSE, ERROR_INVALID_PARAMETER);
    if ((dwFlags & kFormatMask) != CRYPT_STRING_HEXRAW ||
        (dwFlags & ~kFormatMask & ~kKnownModifiers))
        return FailWith(FALSE, ERROR_INVALID_PARAMETER);

    static const char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(static_cast<size_t>(cbBinary) * 2 + 2);
    for (DWORD i = 0; i < cbBinary; ++i) {
        text.push_back(digits[pbBinary[i] >> 4]);
        text.push_back(digits[pbBinary[i] & 0x0f]);
    }
    if ((dwFlags & CRYPT_STRING_NOCRLF) == 0)
        text += (dwFlags & CRYPT_STRING_NOCR) != 0 ? "\n" : "\r\n";

    const DWORD needed = static_cast<DWORD>(text.size()) + 1; // with the terminating NUL
    if (pszString == nullptr) {
        *pcchString = needed;
        return TRUE;
    }
    if (*pcchString < needed) {
        *pcchString = needed;
        return FailWith(FALSE, ERROR_MORE_DATA);
    }
    std::memcpy(pszString, text.c_str(), needed);
    *pcchString = needed - 1; // on success, the length without the NUL
    return TRUE;
}
