#include "platform/machine/Text.h"

#include <clocale>
#include <cwctype>
#include <locale.h>

namespace zk::machine {

namespace {
constexpr char32_t kReplacement = 0xFFFD;

// The length of the well-formed sequence that starts at text[i], or 0 when it is not one.
size_t WellFormedLength(std::string_view text, size_t i, char32_t& value) {
    auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
    unsigned char lead = byte(i);
    if (lead < 0x80) {
        value = lead;
        return 1;
    }
    size_t length = 0;
    char32_t v = 0;
    unsigned char low = 0x80, high = 0xBF; // allowed range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        v = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        v = lead & 0x0F;
        if (lead == 0xE0)
            low = 0xA0; // no overlong forms
        if (lead == 0xED)
            high = 0x9F; // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        v = lead & 0x07;
        if (lead == 0xF0)
            low = 0x90;
        if (lead == 0xF4)
            high = 0x8F; // nothing above U+10FFFF
    } else {
        return 0;
    }
    for (size_t k = 1; k < length; ++k) {
        if (i + k >= text.size())
            return 0;
        unsigned char c = byte(i + k);
        unsigned char lo = k == 1 ? low : 0x80, hi = k == 1 ? high : 0xBF;
        if (c < lo || c > hi)
            return 0;
        v = (v << 6) | (c & 0x3F);
    }
    value = v;
    return length;
}

// How many bytes of an ill-formed sequence at text[i] make one maximal invalid subpart.
size_t InvalidLength(std::string_view text, size_t i) {
    unsigned char lead = static_cast<unsigned char>(text[i]);
    size_t expected = lead >= 0xF0 && lead <= 0xF4   ? 4
                      : lead >= 0xE0 && lead <= 0xEF ? 3
                      : lead >= 0xC2 && lead <= 0xDF ? 2
                                                     : 1;
    size_t n = 1;
    char32_t ignored;
    // Extend over the continuation bytes that still form a valid prefix.
    while (n < expected && i + n < text.size()) {
        std::string_view prefix = text.substr(i, n + 1);
        // A prefix is valid when completing it with continuation bytes could make it well formed;
        // test by checking the second byte's range rule on the real bytes seen so far.
        std::string probe(prefix);
        probe.append(expected - probe.size(), '\x80');
        if (WellFormedLength(probe, 0, ignored) == 0)
            break;
        ++n;
    }
    return n;
}

locale_t UnicodeLocale() {
    static locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    return locale;
}

char32_t Upper(char32_t c) {
    if (c < 0x80)
        return c >= 'a' && c <= 'z' ? c - 32 : c;
    locale_t locale = UnicodeLocale();
    if (locale == static_cast<locale_t>(0))
        return c;
    return static_cast<char32_t>(towupper_l(static_cast<wint_t>(c), locale));
}
} // namespace

bool DecodeUtf8(std::string_view text, std::u32string& out, bool strict) {
    out.clear();
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        char32_t value = 0;
        size_t length = WellFormedLength(text, i, value);
        if (length == 0) {
            if (strict)
                return false;
            out.push_back(kReplacement);
            i += InvalidLength(text, i);
            continue;
        }
        out.push_back(value);
        i += length;
    }
    return true;
}

std::string EncodeUtf8(std::u32string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char32_t c : text) {
        if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF)
            c = kReplacement;
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (c >> 12)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (c >> 18)));
            out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

std::u16string ToUtf16(std::u32string_view text) {
    std::u16string out;
    out.reserve(text.size());
    for (char32_t c : text) {
        if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF)
            c = kReplacement;
        if (c < 0x10000) {
            out.push_back(static_cast<char16_t>(c));
        } else {
            c -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
        }
    }
    return out;
}

std::u32string FromUtf16(std::u16string_view text) {
    std::u32string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char16_t unit = text[i];
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            out.push_back(0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) +
                          (text[i + 1] - 0xDC00));
            ++i;
        } else if (unit >= 0xD800 && unit <= 0xDFFF) {
            out.push_back(kReplacement);
        } else {
            out.push_back(unit);
        }
    }
    return out;
}

std::vector<uint8_t> Utf8ToUtf16Bytes(std::string_view text) {
    std::u32string points;
    DecodeUtf8(text, points, false);
    std::u16string units = ToUtf16(points);
    std::vector<uint8_t> bytes;
    bytes.reserve(units.size() * 2);
    for (char16_t unit : units) {
        bytes.push_back(static_cast<uint8_t>(unit & 0xFF));
        bytes.push_back(static_cast<uint8_t>(unit >> 8));
    }
    return bytes;
}

std::string Utf16BytesToUtf8(const uint8_t* data, size_t size) {
    std::u16string units;
    units.reserve(size / 2);
    for (size_t i = 0; i + 1 < size; i += 2)
        units.push_back(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));
    return EncodeUtf8(FromUtf16(units));
}

std::string FoldName(std::string_view utf8) {
    bool ascii = true;
    for (char c : utf8)
        ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    if (ascii) {
        std::string out(utf8);
        for (char& c : out)
            if (c >= 'a' && c <= 'z')
                c = static_cast<char>(c - 32);
        return out;
    }
    std::u32string points;
    DecodeUtf8(utf8, points, false);
    for (char32_t& c : points)
        c = Upper(c);
    return EncodeUtf8(points);
}

bool NamesEqual(std::string_view a, std::string_view b) {
    return FoldName(a) == FoldName(b);
}

} // namespace zk::machine
