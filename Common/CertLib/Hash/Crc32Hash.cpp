#include "Common/CertLib/Hash/Crc32Hash.h"

#include <array>

namespace zk_hash_internal {

namespace {

constexpr uint32_t kReflectedPolynomial = 0xEDB88320;

constexpr std::array<uint32_t, 256> MakeTable() {
    std::array<uint32_t, 256> table{};
    for (uint32_t n = 0; n < 256; ++n) {
        uint32_t value = n;
        for (int bit = 0; bit < 8; ++bit)
            value = (value & 1) != 0 ? (value >> 1) ^ kReflectedPolynomial : value >> 1;
        table[n] = value;
    }
    return table;
}

constexpr std::array<uint32_t, 256> kTable = MakeTable();
static_assert(kTable[1] == 0x77073096 && kTable[255] == 0x2D02EF8D, "the standard CRC-32 table");

} // namespace

Crc32Hash::Crc32Hash() {
    Crc32Hash::Initialize();
}

Crc32Hash::~Crc32Hash() {
    m_bReady = false;
}

bool Crc32Hash::Initialize() {
    m_crc = 0xFFFFFFFF;
    m_bReady = true;
    return true;
}

bool Crc32Hash::Reset() {
    return Initialize();
}

bool Crc32Hash::Release() {
    m_bReady = false;
    return true;
}

bool Crc32Hash::Update(const BYTE* data, DWORD length) {
    if (!m_bReady || (data == nullptr && length != 0))
        return false;
    uint32_t crc = m_crc;
    for (DWORD i = 0; i < length; ++i)
        crc = kTable[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
    m_crc = crc;
    return true;
}

bool Crc32Hash::Finalize(BYTE* out, DWORD* length) {
    if (!m_bReady || out == nullptr || length == nullptr)
        return false;
    const uint32_t value = ~m_crc;
    const BYTE bigEndian[kDigestSize] = {static_cast<BYTE>(value >> 24),
                                         static_cast<BYTE>(value >> 16),
                                         static_cast<BYTE>(value >> 8), static_cast<BYTE>(value)};
    const DWORD count = *length < kDigestSize ? *length : kDigestSize;
    for (DWORD i = 0; i < count; ++i)
        out[i] = bigEndian[i];
    *length = count;
    return true;
}

std::shared_ptr<_HashDigest> Crc32Hash::GetDigest() {
    return FinishIntoDigest(*this, kDigestSize);
}

} // namespace zk_hash_internal
