// Text forms the tests compare with: bytes as lower-case hex, and ASCII text upper-cased.
#pragma once

#include <cctype>
#include <cstddef>
#include <string>
#include <vector>

namespace zktest {

inline std::string Hex(const unsigned char* bytes, size_t count) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (size_t i = 0; i < count; ++i) {
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 0x0F];
    }
    return text;
}

inline std::string Hex(const std::vector<unsigned char>& bytes) {
    return Hex(bytes.data(), bytes.size());
}

inline std::string Upper(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

} // namespace zktest
