// The hashes computed by CryptoAPI: MD5 and SHA-1 from a PROV_RSA_FULL provider, SHA-256 from a
// PROV_RSA_AES provider (the full-RSA providers do not offer it).
#pragma once

#include <windows.h>
#include <wincrypt.h>

#include "Common/CertLib/Hash/HashAlgorithm.h"

namespace zk_hash_internal {

class MsCryptoApiHash : public zeltak::hashing::HashAlgorithm {
public:
    // What distinguishes the members.
    struct Traits {
        ALG_ID algorithm;
        DWORD providerType;
        DWORD digestSize;
        uint32_t algorithmId;
        HASH_TYPE hashType;
        bool marksFailure; // a failed finish fills the output with BA AD F0 0D
    };

    ~MsCryptoApiHash() override;
    MsCryptoApiHash(const MsCryptoApiHash&) = delete;
    MsCryptoApiHash& operator=(const MsCryptoApiHash&) = delete;

    bool Update(const BYTE* data, DWORD length) override;
    std::shared_ptr<_HashDigest> GetDigest() override;
    bool Finalize(BYTE* out, DWORD* length) override;
    uint32_t GetAlgorithmId() override { return m_pTraits->algorithmId; }
    HASH_TYPE GetHashType() override { return m_pTraits->hashType; }
    bool Reset() override;
    bool Initialize() override;
    bool Release() override;

protected:
    explicit MsCryptoApiHash(const Traits& traits);

private:
    void DestroyHash();
    void ReleaseProvider();

    const Traits* m_pTraits;
    HCRYPTPROV m_hProvider = 0;
    HCRYPTHASH m_hHash = 0;
    bool m_bReady = false;
};

class MsMd5Hash final : public MsCryptoApiHash {
public:
    MsMd5Hash();
};

class MsSha1Hash final : public MsCryptoApiHash {
public:
    MsSha1Hash();
};

class MsSha256Hash final : public MsCryptoApiHash {
public:
    MsSha256Hash();
};

} // namespace zk_hash_internal
