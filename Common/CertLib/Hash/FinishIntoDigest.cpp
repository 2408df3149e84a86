#include "Common/CertLib/Hash/HashAlgorithm.h"

namespace zk_hash_internal {

std::shared_ptr<_HashDigest> FinishIntoDigest(zeltak::hashing::HashAlgorithm& hash,
                                              DWORD digestSize) {
    BYTE buffer[kMaxHashDigestSize] = {};
    DWORD length = digestSize;
    // A hash that could not finish gives an invalid record rather than a digest of whatever the
    // buffer held, so that no caller can take a failure for a hash of its data; it claims no
    // bytes either, like any other invalid record.
    if (!hash.Finalize(buffer, &length) || length != digestSize)
        return std::make_shared<_HashDigest>(buffer, 0, HASH_TYPE_INVALID);
    return std::make_shared<_HashDigest>(buffer, digestSize, hash.GetHashType());
}

} // namespace zk_hash_internal
