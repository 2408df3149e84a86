// Helpers for the hash tests: hex text of bytes, deterministic random data, and OpenSSL's own
// digests as the independent reference.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <windows.h>

#include "Common/CertLib/Hash/HashAlgorithm.h"
#include "tests/support/OpenSslDigest.h"

namespace certlib_test {

using zktest::Hex;
using zktest::OpenSslDigest;

inline std::vector<BYTE> Bytes(const std::string& text) {
    return std::vector<BYTE>(text.begin(), text.end());
}

inline std::vector<BYTE> RandomBytes(size_t count, uint32_t seed) {
    std::mt19937 generator(seed);
    std::vector<BYTE> bytes(count);
    for (BYTE& byte : bytes)
        byte = static_cast<BYTE>(generator());
    return bytes;
}

// Feeds `data` to `hash` in pieces of the given sizes (the last piece takes the rest) and returns
// the finished digest as hex, or "update failed" / "finalize failed".
inline std::string HashInPieces(zeltak::hashing::HashAlgorithm& hash, const std::vector<BYTE>& data,
                                const std::vector<size_t>& pieces, DWORD digestSize) {
    size_t offset = 0;
    for (size_t piece : pieces) {
        const size_t take = piece < data.size() - offset ? piece : data.size() - offset;
        if (!hash.Update(data.data() + offset, static_cast<DWORD>(take)))
            return "update failed";
        offset += take;
    }
    if (offset < data.size() &&
        !hash.Update(data.data() + offset, static_cast<DWORD>(data.size() - offset)))
        return "update failed";
    BYTE out[kMaxHashDigestSize] = {};
    DWORD length = digestSize;
    if (!hash.Finalize(out, &length))
        return "finalize failed";
    return Hex(out, length);
}

} // namespace certlib_test
