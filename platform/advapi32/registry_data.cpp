#include "platform/advapi32/registry_data.h"

#include <cstring>
#include <string>
#include <string_view>

#include "platform/machine/Text.h"

namespace zk::advapi32 {

namespace {
bool IsStringType(DWORD type) {
    return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ;
}
} // namespace

std::vector<uint8_t> StoredValueData(DWORD type, const BYTE* data, DWORD size) {
    if (IsStringType(type))
        return machine::Utf8ToUtf16Bytes(
            std::string_view(reinterpret_cast<const char*>(data), data ? size : 0));
    if (data == nullptr)
        return {};
    return std::vector<uint8_t>(data, data + size);
}

LONG CopyValueData(const machine::RegValue& value, LPBYTE data, LPDWORD size) {
    if (size == nullptr)
        return ERROR_SUCCESS;
    std::string text;
    const uint8_t* bytes = value.data.data();
    size_t count = value.data.size();
    if (IsStringType(value.type)) {
        text = machine::Utf16BytesToUtf8(value.data.data(), value.data.size());
        bytes = reinterpret_cast<const uint8_t*>(text.data());
        count = text.size();
    }
    LONG error = ERROR_SUCCESS;
    if (data != nullptr) {
        if (*size < count)
            error = ERROR_MORE_DATA;
        else if (count > 0)
            std::memcpy(data, bytes, count);
    }
    *size = static_cast<DWORD>(count);
    return error;
}

} // namespace zk::advapi32
