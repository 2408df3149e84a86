#include "Common/CertLib/Hash/ZkSha256Hash.h"

#include <cstring>

namespace zk_hash_internal {

namespace {

constexpr uint32_t kInitialState[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                       0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};

constexpr uint32_t kRoundConstants[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};

constexpr size_t kBlockSize = 64;

inline uint32_t RotateRight(uint32_t value, int count) {
    return (value >> count) | (value << (32 - count));
}

inline uint32_t LoadBigEndian(const BYTE* bytes) {
    return (static_cast<uint32_t>(bytes[0]) << 24) | (static_cast<uint32_t>(bytes[1]) << 16) |
           (static_cast<uint32_t>(bytes[2]) << 8) | static_cast<uint32_t>(bytes[3]);
}

inline void StoreBigEndian(uint32_t value, BYTE* bytes) {
    bytes[0] = static_cast<BYTE>(value >> 24);
    bytes[1] = static_cast<BYTE>(value >> 16);
    bytes[2] = static_cast<BYTE>(value >> 8);
    bytes[3] = static_cast<BYTE>(value);
}

} // namespace

ZkSha256Hash::ZkSha256Hash() {
    ZkSha256Hash::Initialize();
}

ZkSha256Hash::~ZkSha256Hash() {
    m_bReady = false;
}

bool ZkSha256Hash::Initialize() {
    std::memcpy(m_state, kInitialState, sizeof(m_state));
    m_bitLength = 0;
    std::memset(m_block, 0, sizeof(m_block));
    m_bReady = true;
    return true;
}

bool ZkSha256Hash::Reset() {
    return Initialize();
}

bool ZkSha256Hash::Release() {
    m_bReady = false;
    return true;
}

void ZkSha256Hash::Compress(const BYTE* block) {
    uint32_t schedule[64];
    for (int t = 0; t < 16; ++t)
        schedule[t] = LoadBigEndian(block + 4 * t);
    for (int t = 16; t < 64; ++t) {
        const uint32_t w15 = schedule[t - 15];
        const uint32_t w2 = schedule[t - 2];
        const uint32_t sigma0 = RotateRight(w15, 7) ^ RotateRight(w15, 18) ^ (w15 >> 3);
        const uint32_t sigma1 = RotateRight(w2, 17) ^ RotateRight(w2, 19) ^ (w2 >> 10);
        schedule[t] = schedule[t - 16] + sigma0 + schedule[t - 7] + sigma1;
    }

    uint32_t a = m_state[0], b = m_state[1], c = m_state[2], d = m_state[3];
    uint32_t e = m_state[4], f = m_state[5], g = m_state[6], h = m_state[7];
    for (int t = 0; t < 64; ++t) {
        const uint32_t sum1 = RotateRight(e, 6) ^ RotateRight(e, 11) ^ RotateRight(e, 25);
        const uint32_t choose = (e & f) ^ (~e & g);
        const uint32_t t1 = h + sum1 + choose + kRoundConstants[t] + schedule[t];
        const uint32_t sum0 = RotateRight(a, 2) ^ RotateRight(a, 13) ^ RotateRight(a, 22);
        const uint32_t majority = (a & b) ^ (a & c) ^ (b & c);
        const uint32_t t2 = sum0 + majority;
        h = g;
        g = f;
        f = e;
        e = d + t1;
        d = c;
        c = b;
        b = a;
        a = t1 + t2;
    }
    m_state[0] += a;
    m_state[1] += b;
    m_state[2] += c;
    m_state[3] += d;
    m_state[4] += e;
    m_state[5] += f;
    m_state[6] += g;
    m_state[7] += h;
}

bool ZkSha256Hash::Update(const BYTE* data, DWORD length) {
    if (!m_bReady || (data == nullptr && length != 0))
        return false;
    size_t filled = static_cast<size_t>((m_bitLength / 8) % kBlockSize);
    m_bitLength += static_cast<uint64_t>(length) * 8;
    size_t remaining = length;

    if (filled != 0) {
        const size_t take = remaining < kBlockSize - filled ? remaining : kBlockSize - filled;
        std::memcpy(m_block + filled, data, take);
        filled += take;
        data += take;
        remaining -= take;
        if (filled < kBlockSize)
            return true;
        Compress(m_block);
    }
    for (; remaining >= kBlockSize; remaining -= kBlockSize, data += kBlockSize)
        Compress(data);
    if (remaining != 0)
        std::memcpy(m_block, data, remaining);
    return true;
}

bool ZkSha256Hash::Finalize(BYTE* out, DWORD* length) {
    if (!m_bReady || out == nullptr || length == nullptr)
        return false;
    if (*length < kDigestSize) {
        *length = kDigestSize;
        return false;
    }

    const uint64_t bitLength = m_bitLength;
    size_t filled = static_cast<size_t>((bitLength / 8) % kBlockSize);
    m_block[filled++] = 0x80;
    // The length takes the last 8 bytes of a block; without room for it, pad a whole block more.
    if (filled > kBlockSize - 8) {
        std::memset(m_block + filled, 0, kBlockSize - filled);
        Compress(m_block);
        filled = 0;
    }
    std::memset(m_block + filled, 0, kBlockSize - 8 - filled);
    StoreBigEndian(static_cast<uint32_t>(bitLength >> 32), m_block + kBlockSize - 8);
    StoreBigEndian(static_cast<uint32_t>(bitLength), m_block + kBlockSize - 4);
    Compress(m_block);

    for (int i = 0; i < 8; ++i)
        StoreBigEndian(m_state[i], out + 4 * i);
    *length = kDigestSize;
    m_bReady = false;
    return true;
}

std::shared_ptr<_HashDigest> ZkSha256Hash::GetDigest() {
    return FinishIntoDigest(*this, kDigestSize);
}

} // namespace zk_hash_internal
