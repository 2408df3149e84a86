// The interface of every hash the certificate library computes.
#pragma once

#include <cstdint>
#include <memory>

#include <windows.h>

#include "Common/CertLib/Hash/HashDigest.h"
#include "Common/CertLib/Hash/HashType.h"

namespace zeltak::hashing {

// A hash is ready after construction, Initialize or Reset; while it is not, Update and Finalize
// do nothing and return false.
class HashAlgorithm {
public:
    virtual ~HashAlgorithm() = default;

    virtual bool Update(const BYTE* data, DWORD length) = 0;
    // Finishes into a new digest record (invalid when the hash could not finish).
    virtual std::shared_ptr<_HashDigest> GetDigest() = 0;
    // `length`: in, the room in `out`; out, the bytes written.
    virtual bool Finalize(BYTE* out, DWORD* length) = 0;
    virtual uint32_t GetAlgorithmId() = 0;
    virtual HASH_TYPE GetHashType() = 0;
    virtual bool Reset() = 0;
    virtual bool Initialize() = 0;
    virtual bool Release() = 0;
};

} // namespace zeltak::hashing

namespace zk_hash_internal {

// The implementation numbers GetAlgorithmId answers; 3 belongs to no class.
enum HashAlgorithmId : uint32_t {
    kMsMd5HashId = 0,
    kMsSha1HashId = 1,
    kMsSha256HashId = 2,
    kZkSha256HashId = 4,
    kCrc32HashId = 5,
};

// GetDigest of every member: finishes `hash` into a buffer of `digestSize` bytes and records it
// with the hash's type; the record is invalid when the hash could not finish.
std::shared_ptr<_HashDigest> FinishIntoDigest(zeltak::hashing::HashAlgorithm& hash,
                                              DWORD digestSize);

} // namespace zk_hash_internal
