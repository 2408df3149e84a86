// A finished digest with its hex texts, shared by whoever asked a hash for it.
#pragma once

#include <cstdint>

#include <windows.h>

#include "Common/CertLib/Hash/HashType.h"

struct _HashDigest {
    // Keeps the bytes and their texts when `length` is the digest size of `type`. Otherwise the
    // record is invalid: type HASH_TYPE_INVALID and no bytes; a type that is not a kind at all
    // keeps the length it was given, a wrong length becomes 0.
    _HashDigest(const BYTE* bytes, uint64_t length, HASH_TYPE type);

    bool IsValid() const { return m_hashType != HASH_TYPE_INVALID; }

    BYTE m_rgbDigest[kMaxHashDigestSize];     // zero beyond the digest
    char m_szHex[2 * kMaxHashDigestSize + 1]; // lowercase, NUL-terminated
    wchar_t m_wszHex[2 * kMaxHashDigestSize + 1];
    uint64_t m_cbDigest;
    HASH_TYPE m_hashType;
};

typedef _HashDigest HashDigest;
