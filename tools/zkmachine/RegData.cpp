#include "tools/zkmachine/RegData.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "platform/machine/Text.h"

namespace zkmachine {

namespace {
const struct {
    DWORD type;
    const char* name;
} kTypes[] = {
    {REG_NONE, "REG_NONE"},           {REG_SZ, "REG_SZ"},
    {REG_EXPAND_SZ, "REG_EXPAND_SZ"}, {REG_BINARY, "REG_BINARY"},
    {REG_DWORD, "REG_DWORD"},         {REG_DWORD_BIG_ENDIAN, "REG_DWORD_BIG_ENDIAN"},
    {REG_LINK, "REG_LINK"},           {REG_MULTI_SZ, "REG_MULTI_SZ"},
    {REG_QWORD, "REG_QWORD"},
};

// A decimal or 0x-prefixed hexadecimal number no larger than `max`, as reg.exe takes them.
bool ParseNumber(const std::string& text, uint64_t max, uint64_t& value) {
    if (text.empty() || text[0] == '-' || text[0] == '+' || text[0] == ' ')
        return false;
    int base = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X') ? 16 : 10;
    const char* digits = text.c_str() + (base == 16 ? 2 : 0);
    char* end = nullptr;
    errno = 0;
    unsigned long long parsed = std::strtoull(digits, &end, base);
    if (errno != 0 || *end != '\0' || end == digits || parsed > max)
        return false;
    value = parsed;
    return true;
}

std::string Hex(const std::vector<uint8_t>& data) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (uint8_t byte : data) {
        out.push_back(digits[byte >> 4]);
        out.push_back(digits[byte & 15]);
    }
    return out;
}

uint64_t LittleEndian(const std::vector<uint8_t>& data) {
    uint64_t value = 0;
    for (size_t i = data.size(); i > 0; --i)
        value = (value << 8) | data[i - 1];
    return value;
}
} // namespace

bool ParseRegType(const std::string& word, DWORD& type) {
    for (DWORD allowed : {REG_SZ, REG_EXPAND_SZ, REG_DWORD, REG_QWORD, REG_BINARY, REG_MULTI_SZ}) {
        if (zk::machine::NamesEqual(word, RegTypeName(allowed))) {
            type = allowed;
            return true;
        }
    }
    return false;
}

const char* RegTypeName(DWORD type) {
    for (const auto& entry : kTypes)
        if (entry.type == type)
            return entry.name;
    return "REG_UNKNOWN";
}

bool ParseRegData(DWORD type, const std::string& text, std::vector<uint8_t>& bytes,
                  std::string& error) {
    bytes.clear();
    uint64_t number = 0;
    switch (type) {
    case REG_SZ:
    case REG_EXPAND_SZ:
        bytes.assign(text.begin(), text.end());
        bytes.push_back(0);
        return true;
    case REG_MULTI_SZ: {
        size_t start = 0;
        while (start < text.size()) {
            size_t separator = text.find("\\0", start);
            std::string item = text.substr(
                start, separator == std::string::npos ? std::string::npos : separator - start);
            if (item.empty()) {
                error = "REG_MULTI_SZ data cannot hold an empty string";
                return false;
            }
            bytes.insert(bytes.end(), item.begin(), item.end());
            bytes.push_back(0);
            start = separator == std::string::npos ? text.size() : separator + 2;
        }
        bytes.push_back(0);
        return true;
    }
    case REG_DWORD:
    case REG_QWORD: {
        size_t width = type == REG_DWORD ? 4 : 8;
        if (!ParseNumber(text, type == REG_DWORD ? 0xFFFFFFFFull : ~0ull, number)) {
            error = "'" + text + "' is not a " + RegTypeName(type) + " number";
            return false;
        }
        for (size_t i = 0; i < width; ++i)
            bytes.push_back(static_cast<uint8_t>(number >> (8 * i)));
        return true;
    }
    case REG_BINARY:
        if (text.size() % 2 != 0) {
            error = "REG_BINARY data needs an even number of hexadecimal digits";
            return false;
        }
        for (size_t i = 0; i < text.size(); i += 2) {
            std::string pair = text.substr(i, 2);
            char* end = nullptr;
            unsigned long byte = std::strtoul(pair.c_str(), &end, 16);
            if (*end != '\0' || !std::isxdigit(static_cast<unsigned char>(pair[0])) ||
                !std::isxdigit(static_cast<unsigned char>(pair[1]))) {
                error = "'" + text + "' is not hexadecimal REG_BINARY data";
                return false;
            }
            bytes.push_back(static_cast<uint8_t>(byte));
        }
        return true;
    default:
        error = "unsupported type";
        return false;
    }
}

std::string FormatRegData(const zk::machine::RegValue& value) {
    const std::vector<uint8_t>& data = value.data;
    char number[32];
    switch (value.type) {
    case REG_SZ:
    case REG_EXPAND_SZ: {
        std::string text = zk::machine::Utf16BytesToUtf8(data.data(), data.size());
        size_t end = text.find('\0');
        return end == std::string::npos ? text : text.substr(0, end);
    }
    case REG_MULTI_SZ: {
        std::string text = zk::machine::Utf16BytesToUtf8(data.data(), data.size());
        while (!text.empty() && text.back() == '\0')
            text.pop_back();
        std::string out;
        for (char c : text)
            out += c == '\0' ? std::string("\\0") : std::string(1, c);
        return out;
    }
    case REG_DWORD:
    case REG_QWORD:
        if (data.size() != (value.type == REG_DWORD ? 4u : 8u))
            return Hex(data);
        std::snprintf(number, sizeof number, "0x%llx",
                      static_cast<unsigned long long>(LittleEndian(data)));
        return number;
    case REG_DWORD_BIG_ENDIAN:
        if (data.size() != 4)
            return Hex(data);
        std::snprintf(
            number, sizeof number, "0x%x",
            static_cast<unsigned>(data[0] << 24 | data[1] << 16 | data[2] << 8 | data[3]));
        return number;
    default:
        return Hex(data);
    }
}

} // namespace zkmachine
