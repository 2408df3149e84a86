// The library's own SHA-256 (FIPS 180-4), used when CryptoAPI's SHA-256 provider is not available.
#pragma once

#include <cstdint>

#include "Common/CertLib/Hash/HashAlgorithm.h"

namespace zk_hash_internal {

class ZkSha256Hash final : public zeltak::hashing::HashAlgorithm {
public:
    static constexpr DWORD kDigestSize = 32;

    ZkSha256Hash();
    ~ZkSha256Hash() override;

    bool Update(const BYTE* data, DWORD length) override;
    std::shared_ptr<_HashDigest> GetDigest() override;
    // Needs room for the whole digest: with less it writes nothing, stores the size needed
    // through `length` and stays open. A finished hash is not ready until Initialize or Reset.
    bool Finalize(BYTE* out, DWORD* length) override;
    uint32_t GetAlgorithmId() override { return kZkSha256HashId; }
    HASH_TYPE GetHashType() override { return HASH_TYPE_SHA256; }
    bool Reset() override;
    bool Initialize() override;
    bool Release() override;

private:
    void Compress(const BYTE* block);

    uint32_t m_state[8];
    uint64_t m_bitLength;
    BYTE m_block[64];
    bool m_bReady;
};

} // namespace zk_hash_internal
