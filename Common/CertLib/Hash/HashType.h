// The kinds of hash the certificate library knows, their digest sizes and the check of a hash's
// hexadecimal text.
#pragma once

#include <cstdint>

#include <windows.h>

enum HASH_TYPE : int32_t {
    HASH_TYPE_INVALID = -1,
    HASH_TYPE_OMAC_DEPRECATED = 1,
    HASH_TYPE_SHA1 = 2,
    HASH_TYPE_MD5 = 3,
    HASH_TYPE_NAME = 4,
    HASH_TYPE_SHA256 = 5,
    HASH_TYPE_MSI = 6,
    HASH_TYPE_DOTNET = 7,
    HASH_TYPE_JAVA = 8,
    HASH_TYPE_CRC32 = 9,
};

// The largest digest of any kind (SHA-256's).
constexpr DWORD kMaxHashDigestSize = 32;

// Digest bytes of a kind; 0 for the kinds without a digest and for unknown values.
DWORD HashDigestSize(HASH_TYPE type);

// True when `text` is exactly the hex text of a digest of `type` (either case), and the empty text
// for kinds without a digest. HASH_TYPE_INVALID is never valid; a null text gives `nullResult`.
bool IsValidHashString(const char* text, HASH_TYPE type, bool nullResult);
