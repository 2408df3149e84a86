#include "Common/CertLib/Hash/HashDigest.h"

#include <cstring>

#include "Common/CertLib/Hash/HexText.h"

_HashDigest::_HashDigest(const BYTE* bytes, uint64_t length, HASH_TYPE type)
    : m_cbDigest(length), m_hashType(type) {
    std::memset(m_rgbDigest, 0, sizeof(m_rgbDigest));
    std::memset(m_szHex, 0, sizeof(m_szHex));
    std::memset(m_wszHex, 0, sizeof(m_wszHex));
    if (type < HASH_TYPE_OMAC_DEPRECATED || type > HASH_TYPE_CRC32) {
        m_hashType = HASH_TYPE_INVALID;
        return;
    }
    if (HashDigestSize(type) != length || (bytes == nullptr && length != 0)) {
        m_cbDigest = 0;
        m_hashType = HASH_TYPE_INVALID;
        return;
    }
    const size_t size = static_cast<size_t>(length);
    if (size != 0)
        std::memcpy(m_rgbDigest, bytes, size);
    BytesToHex(m_rgbDigest, size, m_szHex, sizeof(m_szHex));
    BytesToHexW(m_rgbDigest, size, m_wszHex, sizeof(m_wszHex) / sizeof(m_wszHex[0]));
}
