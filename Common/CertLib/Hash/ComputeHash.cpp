#include "Common/CertLib/Hash/ComputeHash.h"

#include "Common/CertLib/Hash/Crc32Hash.h"
#include "Common/CertLib/Hash/MsCryptoApiHash.h"
#include "Common/CertLib/Hash/ZkSha256Hash.h"

namespace zk_hash_internal {

std::unique_ptr<zeltak::hashing::HashAlgorithm> CreateHashAlgorithm(HASH_TYPE type) {
    switch (type) {
    case HASH_TYPE_SHA1:
        return std::make_unique<MsSha1Hash>();
    case HASH_TYPE_MD5:
        return std::make_unique<MsMd5Hash>();
    case HASH_TYPE_SHA256: {
        auto system = std::make_unique<MsSha256Hash>();
        if (system->Initialize())
            return system;
        return std::make_unique<ZkSha256Hash>();
    }
    case HASH_TYPE_CRC32:
        return std::make_unique<Crc32Hash>();
    default:
        return nullptr;
    }
}

} // namespace zk_hash_internal

bool ComputeHash(const BYTE* data, DWORD length, HASH_TYPE type, BYTE* out, DWORD outLength) {
    std::unique_ptr<zeltak::hashing::HashAlgorithm> hash =
        zk_hash_internal::CreateHashAlgorithm(type);
    if (hash == nullptr)
        return false;
    DWORD room = outLength;
    // Finish even after a failed update, so that a CryptoAPI SHA-256 marks the output.
    const bool updated = hash->Update(data, length);
    const bool finished = hash->Finalize(out, &room);
    return updated && finished;
}
