#include "Common/CertLib/Hash/HashType.h"

DWORD HashDigestSize(HASH_TYPE type) {
    switch (type) {
    case HASH_TYPE_SHA1:
        return 20;
    case HASH_TYPE_MD5:
        return 16;
    case HASH_TYPE_SHA256:
    case HASH_TYPE_MSI:
    case HASH_TYPE_DOTNET:
    case HASH_TYPE_JAVA:
        return 32;
    case HASH_TYPE_CRC32:
        return 4;
    default:
        return 0;
    }
}

namespace {
bool IsHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
} // namespace

bool IsValidHashString(const char* text, HASH_TYPE type, bool nullResult) {
    if (type == HASH_TYPE_INVALID)
        return false;
    if (text == nullptr)
        return nullResult;
    const DWORD hexLength = HashDigestSize(type) * 2;
    // A NUL is not a hex digit, so a short text stops the loop before anything past it is read.
    for (DWORD i = 0; i < hexLength; ++i) {
        if (!IsHexDigit(text[i]))
            return false;
    }
    return text[hexLength] == '\0';
}
