#include "platform/msi/ProductRegistry.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <ctime>
#include <vector>

namespace zk::msi {

namespace {

// The groups of a GUID's text: where each starts in "{...}", its length, and whether the packed
// form reverses the whole group or swaps the two digits of each byte.
struct Group {
    size_t offset;
    size_t length;
    bool reversed;
};

constexpr Group kGroups[] = {
    {1, 8, true}, {10, 4, true}, {15, 4, true}, {20, 4, false}, {25, 12, false},
};

constexpr size_t kGuidLength = 38;
constexpr size_t kPackedLength = 32;

bool IsHexDigit(char c) {
    return std::isxdigit(static_cast<unsigned char>(c)) != 0;
}

char Upper(char c) {
    return static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
}

// Reversing and swapping are their own inverses, so one routine converts both ways.
std::string Rearrange(std::string_view digits) {
    std::string out;
    out.reserve(kPackedLength);
    size_t at = 0;
    for (const Group& group : kGroups) {
        std::string part(digits.substr(at, group.length));
        if (group.reversed) {
            std::reverse(part.begin(), part.end());
        } else {
            for (size_t i = 0; i + 1 < part.size(); i += 2)
                std::swap(part[i], part[i + 1]);
        }
        out += part;
        at += group.length;
    }
    std::transform(out.begin(), out.end(), out.begin(), Upper);
    return out;
}

std::string DigitsOf(std::string_view guid) {
    std::string digits;
    for (const Group& group : kGroups)
        digits += guid.substr(group.offset, group.length);
    return digits;
}

std::string GuidFromDigits(std::string_view digits) {
    std::string guid = "{";
    size_t at = 0;
    for (const Group& group : kGroups) {
        if (at != 0)
            guid += '-';
        guid += digits.substr(at, group.length);
        at += group.length;
    }
    guid += '}';
    std::transform(guid.begin(), guid.end(), guid.begin(), Upper);
    return guid;
}

struct Value {
    const char* name;
    DWORD type;
    std::string text; // REG_SZ
    DWORD number = 0; // REG_DWORD
};

Value Text(const char* name, std::string text) {
    return {name, REG_SZ, std::move(text), 0};
}
Value Number(const char* name, DWORD number) {
    return {name, REG_DWORD, {}, number};
}

LSTATUS WriteKey(const std::string& path, const std::vector<Value>& values) {
    HKEY key = nullptr;
    LSTATUS result = RegCreateKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr,
                                     REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr, &key, nullptr);
    if (result != ERROR_SUCCESS)
        return result;
    for (const Value& value : values) {
        if (value.type == REG_DWORD)
            result =
                RegSetValueExA(key, value.name, 0, REG_DWORD,
                               reinterpret_cast<const BYTE*>(&value.number), sizeof(value.number));
        else
            result = RegSetValueExA(key, value.name, 0, REG_SZ,
                                    reinterpret_cast<const BYTE*>(value.text.c_str()),
                                    static_cast<DWORD>(value.text.size() + 1));
        if (result != ERROR_SUCCESS)
            break;
    }
    RegCloseKey(key);
    return result;
}

std::string Today() {
    std::time_t now = std::time(nullptr);
    std::tm parts = {};
    gmtime_r(&now, &parts);
    char text[16] = {};
    std::strftime(text, sizeof(text), "%Y%m%d", &parts);
    return text;
}

} // namespace

bool IsGuid(std::string_view text) {
    if (text.size() != kGuidLength || text.front() != '{' || text.back() != '}')
        return false;
    for (size_t i = 1; i + 1 < text.size(); ++i) {
        bool hyphen = i == 9 || i == 14 || i == 19 || i == 24;
        if (hyphen ? text[i] != '-' : !IsHexDigit(text[i]))
            return false;
    }
    return true;
}

std::optional<std::string> CanonicalGuid(std::string_view guid) {
    if (!IsGuid(guid))
        return std::nullopt;
    return GuidFromDigits(DigitsOf(guid));
}

std::optional<std::string> PackGuid(std::string_view guid) {
    if (!IsGuid(guid))
        return std::nullopt;
    return Rearrange(DigitsOf(guid));
}

std::optional<std::string> UnpackGuid(std::string_view packed) {
    if (packed.size() != kPackedLength || !std::all_of(packed.begin(), packed.end(), IsHexDigit))
        return std::nullopt;
    return GuidFromDigits(Rearrange(packed));
}

std::string ProductKey(std::string_view packedProductCode) {
    return std::string(kProductsKey) + "\\" + std::string(packedProductCode);
}

std::string UpgradeCodeKey(std::string_view packedUpgradeCode) {
    return std::string(kUpgradeCodesKey) + "\\" + std::string(packedUpgradeCode);
}

std::string InstallPropertiesKey(std::string_view packedProductCode) {
    return std::string(kMachineUserDataProductsKey) + "\\" + std::string(packedProductCode) +
           "\\InstallProperties";
}

std::string UninstallEntryKey(std::string_view canonicalProductCode) {
    return std::string(kUninstallKey) + "\\" + std::string(canonicalProductCode);
}

std::optional<DWORD> PackedVersion(std::string_view version) {
    constexpr DWORD kLimits[] = {255, 255, 65535};
    DWORD parts[3] = {};
    size_t count = 0;
    const char* at = version.data();
    const char* end = version.data() + version.size();
    while (true) {
        if (count == 3 || at == end || !std::isdigit(static_cast<unsigned char>(*at)))
            return std::nullopt;
        auto [next, error] = std::from_chars(at, end, parts[count]);
        if (error != std::errc() || parts[count] > kLimits[count])
            return std::nullopt;
        ++count;
        at = next;
        if (at == end)
            break;
        if (*at != '.')
            return std::nullopt;
        ++at;
    }
    return (parts[0] << 24) | (parts[1] << 16) | parts[2];
}

LSTATUS RegisterProduct(const ProductRegistration& registration) {
    std::optional<std::string> productCode = CanonicalGuid(registration.productCode);
    std::optional<std::string> packedProduct = PackGuid(registration.productCode);
    std::optional<std::string> packedUpgrade;
    if (!registration.upgradeCode.empty())
        packedUpgrade = PackGuid(registration.upgradeCode);
    std::optional<DWORD> version = PackedVersion(registration.version);
    if (!productCode || !packedProduct || !version ||
        (!registration.upgradeCode.empty() && !packedUpgrade))
        return ERROR_INVALID_PARAMETER;

    // Published first: the advertisement, then the upgrade code's entry pointing at it.
    LSTATUS result = WriteKey(ProductKey(*packedProduct),
                              {Text("ProductName", registration.productName),
                               Number("Version", *version), Number("Language", 1033),
                               Number("Assignment", 1), Number("AdvertiseFlags", 0x184)});
    if (result == ERROR_SUCCESS && packedUpgrade)
        result = WriteKey(UpgradeCodeKey(*packedUpgrade), {Text(packedProduct->c_str(), "")});
    if (result != ERROR_SUCCESS || registration.advertised)
        return result;

    std::vector<Value> properties = {
        Text("DisplayName", registration.productName),
        Text("DisplayVersion", registration.version),
        Number("Version", *version),
        Number("VersionMajor", *version >> 24),
        Number("VersionMinor", (*version >> 16) & 0xFF),
        Number("WindowsInstaller", 1),
        Text("InstallDate", Today()),
        Text("UninstallString", "MsiExec.exe /X" + *productCode),
        Text("ModifyPath", "MsiExec.exe /I" + *productCode),
    };
    // Windows Installer keeps the Manufacturer as Publisher both here and in InstallProperties.
    if (!registration.manufacturer.empty())
        properties.push_back(Text("Publisher", registration.manufacturer));
    result = WriteKey(UninstallEntryKey(*productCode), properties);
    if (result != ERROR_SUCCESS)
        return result;
    if (!registration.localPackage.empty())
        properties.push_back(Text("LocalPackage", registration.localPackage));
    // Last: this key is what makes the product count as installed.
    return WriteKey(InstallPropertiesKey(*packedProduct), properties);
}

} // namespace zk::msi
