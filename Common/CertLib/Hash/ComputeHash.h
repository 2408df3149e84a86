// One-shot hashing, and the choice of hash class for a kind of hash.
#pragma once

#include <memory>

#include <windows.h>

#include "Common/CertLib/Hash/HashAlgorithm.h"
#include "Common/CertLib/Hash/HashType.h"

namespace zk_hash_internal {

// A ready hash of `type`: CryptoAPI for SHA-1 and MD5; CryptoAPI for SHA-256 when its provider can
// be had, else the library's own; the own CRC-32. Null for every other type (also the kinds that
// share SHA-256's size but have their own rules: MSI, .NET, Java).
std::unique_ptr<zeltak::hashing::HashAlgorithm> CreateHashAlgorithm(HASH_TYPE type);

} // namespace zk_hash_internal

// Hashes `length` bytes of `data` into `out` (room for `outLength` bytes). False, with `out`
// untouched, for a type that CreateHashAlgorithm does not serve; false also when the hash fails,
// and then `out` holds what the hash's finish left there (for CryptoAPI SHA-256 the marker bytes
// BA AD F0 0D over the room given).
bool ComputeHash(const BYTE* data, DWORD length, HASH_TYPE type, BYTE* out, DWORD outLength);
