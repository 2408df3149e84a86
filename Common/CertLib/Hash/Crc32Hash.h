// CRC-32 as zlib and PKZIP compute it (reflected polynomial 0xEDB88320, initial value and final
// XOR 0xFFFFFFFF), with the digest written most significant byte first.
#pragma once

#include <cstdint>

#include "Common/CertLib/Hash/HashAlgorithm.h"

namespace zk_hash_internal {

class Crc32Hash final : public zeltak::hashing::HashAlgorithm {
public:
    static constexpr DWORD kDigestSize = 4;

    Crc32Hash();
    ~Crc32Hash() override;

    bool Update(const BYTE* data, DWORD length) override;
    std::shared_ptr<_HashDigest> GetDigest() override;
    // Writes the leading min(4, *length) bytes of the CRC. The running CRC is kept, so finishing
    // again gives the same digest and more data continues the same CRC.
    bool Finalize(BYTE* out, DWORD* length) override;
    uint32_t GetAlgorithmId() override { return kCrc32HashId; }
    HASH_TYPE GetHashType() override { return HASH_TYPE_CRC32; }
    bool Reset() override;
    bool Initialize() override;
    bool Release() override;

private:
    uint32_t m_crc;
    bool m_bReady;
};

} // namespace zk_hash_internal
