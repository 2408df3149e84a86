#include "Common/Format/CodePage.h"

#include <cstdint>

#ifdef _WIN32
#include <windows.h>
#endif

namespace zkformat {
namespace {

constexpr uint32_t kReplacement = 0xFFFD;

bool IsSurrogate(uint32_t value) {
    return value >= 0xD800 && value <= 0xDFFF;
}

// Code point of the next wide character: UTF-32 where wchar_t has 32 bits, UTF-16 (with pairs)
// where it has 16. Unpaired surrogates and values beyond Unicode become the replacement.
uint32_t DecodeWide(const wchar_t*& source) {
    uint32_t unit = static_cast<uint32_t>(*source++);
    if constexpr (sizeof(wchar_t) == 2) {
        unit &= 0xFFFF;
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            const uint32_t next = static_cast<uint32_t>(*source) & 0xFFFF;
            if (next >= 0xDC00 && next <= 0xDFFF) {
                ++source;
                return 0x10000 + ((unit - 0xD800) << 10) + (next - 0xDC00);
            }
            return kReplacement;
        }
    }
    if (IsSurrogate(unit) || unit > 0x10FFFF) {
        return kReplacement;
    }
    return unit;
}

size_t EncodeWide(uint32_t codePoint, wchar_t (&out)[kMaxCharUnits]) {
    if constexpr (sizeof(wchar_t) == 2) {
        if (codePoint >= 0x10000) {
            codePoint -= 0x10000;
            out[0] = static_cast<wchar_t>(0xD800 + (codePoint >> 10));
            out[1] = static_cast<wchar_t>(0xDC00 + (codePoint & 0x3FF));
            return 2;
        }
    }
    out[0] = static_cast<wchar_t>(codePoint);
    return 1;
}

size_t EncodeUtf8(uint32_t codePoint, char (&out)[kMaxCharUnits]) {
    if (codePoint < 0x80) {
        out[0] = static_cast<char>(codePoint);
        return 1;
    }
    if (codePoint < 0x800) {
        out[0] = static_cast<char>(0xC0 | (codePoint >> 6));
        out[1] = static_cast<char>(0x80 | (codePoint & 0x3F));
        return 2;
    }
    if (codePoint < 0x10000) {
        out[0] = static_cast<char>(0xE0 | (codePoint >> 12));
        out[1] = static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
        out[2] = static_cast<char>(0x80 | (codePoint & 0x3F));
        return 3;
    }
    out[0] = static_cast<char>(0xF0 | (codePoint >> 18));
    out[1] = static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F));
    out[2] = static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
    out[3] = static_cast<char>(0x80 | (codePoint & 0x3F));
    return 4;
}

// Strict UTF-8: overlong forms, surrogates and values beyond Unicode are refused. A bad sequence
// costs its longest valid beginning (at least one byte) and gives one replacement character. A
// NUL is never a continuation byte, so decoding stops at the terminator.
uint32_t DecodeUtf8(const char*& source) {
    const auto lead = static_cast<unsigned char>(*source++);
    if (lead < 0x80) {
        return lead;
    }
    int continuations = 0;
    uint32_t value = 0;
    uint32_t minimum = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        continuations = 1;
        value = lead & 0x1F;
        minimum = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        continuations = 2;
        value = lead & 0x0F;
        minimum = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        continuations = 3;
        value = lead & 0x07;
        minimum = 0x10000;
    } else {
        return kReplacement;
    }
    for (int i = 0; i < continuations; ++i) {
        const auto next = static_cast<unsigned char>(*source);
        if ((next & 0xC0) != 0x80) {
            return kReplacement;
        }
        const uint32_t extended = (value << 6) | (next & 0x3F);
        // Reject as soon as the prefix can only lead to an overlong form, a surrogate or a value
        // beyond Unicode, so that such a byte starts the next character instead.
        const int remaining = continuations - i - 1;
        const uint32_t smallest = extended << (6 * remaining);
        const uint32_t largest = smallest | ((1u << (6 * remaining)) - 1);
        if (largest < minimum || smallest > 0x10FFFF ||
            (IsSurrogate(smallest) && IsSurrogate(largest))) {
            return kReplacement;
        }
        value = extended;
        ++source;
    }
    return value;
}

#ifdef _WIN32
bool AnsiIsUtf8() {
    return GetACP() == CP_UTF8;
}
#endif

} // namespace

size_t ReadWideAsNarrow(const wchar_t*& source, char (&out)[kMaxCharUnits]) {
    if (*source == 0) {
        return 0;
    }
#ifdef _WIN32
    if (!AnsiIsUtf8()) {
        const wchar_t* start = source;
        DecodeWide(source);
        const int used = static_cast<int>(source - start);
        const int written = WideCharToMultiByte(CP_ACP, 0, start, used, out,
                                                static_cast<int>(kMaxCharUnits), nullptr, nullptr);
        if (written > 0) {
            return static_cast<size_t>(written);
        }
        out[0] = '?';
        return 1;
    }
#endif
    return EncodeUtf8(DecodeWide(source), out);
}

size_t ReadNarrowAsWide(const char*& source, wchar_t (&out)[kMaxCharUnits]) {
    if (*source == 0) {
        return 0;
    }
#ifdef _WIN32
    if (!AnsiIsUtf8()) {
        const int used = (IsDBCSLeadByte(static_cast<BYTE>(*source)) && source[1] != 0) ? 2 : 1;
        const int written =
            MultiByteToWideChar(CP_ACP, 0, source, used, out, static_cast<int>(kMaxCharUnits));
        source += used;
        if (written > 0) {
            return static_cast<size_t>(written);
        }
        out[0] = L'?';
        return 1;
    }
#endif
    return EncodeWide(DecodeUtf8(source), out);
}

} // namespace zkformat
