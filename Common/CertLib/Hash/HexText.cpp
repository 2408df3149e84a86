#include "Common/CertLib/Hash/HexText.h"

#include <cstdint>

namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

template <typename Char>
Char* WriteHex(const BYTE* bytes, size_t count, Char* out, size_t outSize) {
    if (out == nullptr || (bytes == nullptr && count != 0))
        return nullptr;
    // Measured in 64 bits so that a huge count cannot wrap around into "fits".
    if (static_cast<uint64_t>(count) * 2 + 1 > outSize)
        return nullptr;
    Char* next = out;
    for (size_t i = 0; i < count; ++i) {
        *next++ = static_cast<Char>(kHexDigits[bytes[i] >> 4]);
        *next++ = static_cast<Char>(kHexDigits[bytes[i] & 0x0F]);
    }
    *next = 0;
    return out;
}

} // namespace

char* BytesToHex(const BYTE* bytes, size_t count, char* out, size_t outSize) {
    return WriteHex(bytes, count, out, outSize);
}

wchar_t* BytesToHexW(const BYTE* bytes, size_t count, wchar_t* out, size_t outSize) {
    return WriteHex(bytes, count, out, outSize);
}

bool Sha256ToHex(const BYTE* digest, char* out, size_t outSize) {
    if (digest == nullptr || out == nullptr || outSize < 65)
        return false;
    BytesToHex(digest, 32, out, outSize);
    return true;
}
