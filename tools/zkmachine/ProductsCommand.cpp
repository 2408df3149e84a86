// `zkmachine products`: the products Windows Installer has registered on the machine,
// `products register` to record one as Windows Installer would, and `products remove` to remove
// one as `msiexec /x` would.
#include <windows.h>
#include <msi.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/msi/InstallerRegistry.h"
#include "platform/msi/ProductRegistry.h"
#include "platform/msi/ProductRemoval.h"
#include "tools/zkmachine/Command.h"

namespace zkmachine {

namespace {

// What an enumeration found, or the registry error that stopped it (a missing key lists nothing).
struct Names {
    LSTATUS error = ERROR_SUCCESS;
    std::vector<std::string> names;
};

Names Enumerate(const std::string& path, bool values) {
    Names out;
    HKEY key = nullptr;
    LSTATUS result = RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key);
    if (result != ERROR_SUCCESS) {
        if (result != ERROR_FILE_NOT_FOUND)
            out.error = result;
        return out;
    }
    for (DWORD index = 0;; ++index) {
        char name[256] = {};
        DWORD length = sizeof(name);
        result = values
                     ? RegEnumValueA(key, index, name, &length, nullptr, nullptr, nullptr, nullptr)
                     : RegEnumKeyExA(key, index, name, &length, nullptr, nullptr, nullptr, nullptr);
        if (result == ERROR_MORE_DATA)
            continue; // longer than any packed code: not a registration
        if (result != ERROR_SUCCESS)
            break;
        out.names.emplace_back(name, length);
    }
    if (result != ERROR_NO_MORE_ITEMS)
        out.error = result;
    RegCloseKey(key);
    return out;
}

// The text for one line of output: each control character shown as '?'.
std::string OneLine(std::string text) {
    for (char& c : text) {
        auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F)
            c = '?';
    }
    return text;
}

const char* StateWord(INSTALLSTATE state) {
    switch (state) {
    case INSTALLSTATE_DEFAULT:
        return "installed";
    case INSTALLSTATE_ADVERTISED:
        return "advertised";
    case INSTALLSTATE_ABSENT:
        return "absent";
    default:
        return "unknown";
    }
}

int ReportRegistryError(LSTATUS error) {
    std::fprintf(stderr, "zkmachine: cannot read the product registrations: registry error %ld\n",
                 static_cast<long>(error));
    return 1;
}

struct ListedProduct {
    std::string code;
    std::string upgradeCode;
    std::string state;
    std::string version;
    std::string name;
};

std::string VersionText(DWORD packed) {
    return std::to_string(packed >> 24) + "." + std::to_string((packed >> 16) & 0xFF) + "." +
           std::to_string(packed & 0xFFFF);
}

// Name and version as Windows Installer answers them: from the installed product's properties,
// else from its advertisement. "-" for what neither holds.
void ReadDescription(ListedProduct& product) {
    std::string packed = *zk::msi::PackGuid(product.code);
    std::string properties = zk::msi::InstallPropertiesKey(packed);
    std::string advertisement = zk::msi::ProductKey(packed);

    std::optional<std::string> name = zk::msi::ReadString(properties, "DisplayName");
    if (!name || name->empty())
        name = zk::msi::ReadString(advertisement, "ProductName");
    std::optional<std::string> version = zk::msi::ReadString(properties, "DisplayVersion");
    if (!version || version->empty()) {
        std::optional<DWORD> number = zk::msi::ReadDword(properties, "Version");
        if (!number)
            number = zk::msi::ReadDword(advertisement, "Version");
        if (number)
            version = VersionText(*number);
    }
    product.name = name && !name->empty() ? OneLine(*name) : "-";
    product.version = version && !version->empty() ? OneLine(*version) : "-";
}

void PrintRow(const ListedProduct& row, size_t versionWidth) {
    constexpr int kGuidWidth = 38;
    constexpr int kStateWidth = 10; // "advertised"
    std::printf("%-*s  %-*s  %-*s  %-*s  %s\n", kGuidWidth, row.code.c_str(), kGuidWidth,
                row.upgradeCode.c_str(), kStateWidth, row.state.c_str(),
                static_cast<int>(versionWidth), row.version.c_str(), row.name.c_str());
}

int ListProducts() {
    // A product is registered under Products, installed under the machine's user data, or both.
    std::vector<std::string> products;
    for (const std::string& path :
         {std::string(zk::msi::kProductsKey), std::string(zk::msi::kMachineUserDataProductsKey)}) {
        Names found = Enumerate(path, false);
        if (found.error != ERROR_SUCCESS)
            return ReportRegistryError(found.error);
        for (const std::string& packed : found.names) {
            std::optional<std::string> code = zk::msi::UnpackGuid(packed);
            if (code && std::find(products.begin(), products.end(), *code) == products.end())
                products.push_back(*code);
        }
    }

    std::map<std::string, std::string> upgradeCodeOf;
    Names upgradeCodes = Enumerate(zk::msi::kUpgradeCodesKey, false);
    if (upgradeCodes.error != ERROR_SUCCESS)
        return ReportRegistryError(upgradeCodes.error);
    for (const std::string& packedUpgrade : upgradeCodes.names) {
        std::optional<std::string> upgrade = zk::msi::UnpackGuid(packedUpgrade);
        if (!upgrade)
            continue;
        Names members = Enumerate(zk::msi::UpgradeCodeKey(packedUpgrade), true);
        if (members.error != ERROR_SUCCESS)
            return ReportRegistryError(members.error);
        for (const std::string& packedProduct : members.names) {
            if (std::optional<std::string> product = zk::msi::UnpackGuid(packedProduct))
                upgradeCodeOf[*product] = *upgrade;
        }
    }

    if (products.empty()) {
        std::printf("No products are registered.\n");
        return 0;
    }
    std::sort(products.begin(), products.end());
    std::vector<ListedProduct> rows;
    ListedProduct header = {"Product code", "Upgrade code", "State", "Version", "Name"};
    size_t versionWidth = header.version.size();
    for (const std::string& code : products) {
        ListedProduct row;
        row.code = code;
        auto upgrade = upgradeCodeOf.find(code);
        row.upgradeCode = upgrade == upgradeCodeOf.end() ? "(none)" : upgrade->second;
        row.state = StateWord(MsiQueryProductStateA(code.c_str()));
        ReadDescription(row);
        versionWidth = std::max(versionWidth, row.version.size());
        rows.push_back(std::move(row));
    }
    PrintRow(header, versionWidth);
    for (const ListedProduct& row : rows)
        PrintRow(row, versionWidth);
    return 0;
}

int FailNotGuid(const std::string& form, const std::string& text) {
    return Fail("products " + form + ": '" + OneLine(text) +
                "' is not a GUID of the form {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}");
}

constexpr const char* kRegisterUsage =
    "usage: products register PRODUCTCODE UPGRADECODE [--advertised] [--name NAME] "
    "[--version X.Y.Z]";

int RegisterProduct(const Arguments& args) {
    zk::msi::ProductRegistration registration;
    std::vector<std::string> codes;
    for (size_t i = 1; i < args.size(); ++i) {
        if (args[i] == "--advertised") {
            registration.advertised = true;
        } else if (args[i] == "--name" || args[i] == "--version") {
            if (i + 1 == args.size())
                return Fail("products register: " + args[i] + " needs a value");
            std::string& field =
                args[i] == "--name" ? registration.productName : registration.version;
            field = args[++i];
        } else if (args[i].starts_with("-")) {
            return Fail("products register: unknown option '" + OneLine(args[i]) + "'");
        } else {
            codes.push_back(args[i]);
        }
    }
    if (codes.size() != 2)
        return Fail(kRegisterUsage);
    for (const std::string& code : codes) {
        if (!zk::msi::IsGuid(code))
            return FailNotGuid("register", code);
    }
    if (!zk::msi::PackedVersion(registration.version))
        return Fail("products register: '" + OneLine(registration.version) +
                    "' is not a version major.minor.build of at most 255.255.65535");
    registration.productCode = codes[0];
    registration.upgradeCode = codes[1];

    LSTATUS result = zk::msi::RegisterProduct(registration);
    if (result != ERROR_SUCCESS) {
        std::fprintf(stderr, "zkmachine: products register: registry error %ld\n",
                     static_cast<long>(result));
        return 1;
    }
    std::printf("%s %s under upgrade code %s\n", zk::msi::CanonicalGuid(codes[0])->c_str(),
                registration.advertised ? "advertised" : "installed",
                zk::msi::CanonicalGuid(codes[1])->c_str());
    return 0;
}

int RemoveProduct(const Arguments& args) {
    if (args.size() != 2)
        return Fail("usage: products remove PRODUCTCODE");
    if (!zk::msi::IsGuid(args[1]))
        return FailNotGuid("remove", args[1]);
    std::string code = *zk::msi::CanonicalGuid(args[1]);

    std::string problem;
    UINT result = zk::msi::RemoveInstalledProduct(code, problem);
    std::string why;
    switch (result) {
    case ERROR_SUCCESS:
        std::printf("%s removed\n", code.c_str());
        return 0;
    case ERROR_INVALID_PARAMETER:
        return FailNotGuid("remove", args[1]);
    case ERROR_UNKNOWN_PRODUCT:
        why = "no product " + code + " is registered (1605 ERROR_UNKNOWN_PRODUCT)";
        break;
    case ERROR_INSTALL_ALREADY_RUNNING:
        why = "another installation is running; nothing was changed (1618 "
              "ERROR_INSTALL_ALREADY_RUNNING)";
        break;
    case ERROR_INSTALL_FAILURE:
        why = code + " was not removed completely: " + OneLine(problem) +
              " (1603 ERROR_INSTALL_FAILURE)";
        break;
    default:
        why = code + " was not removed: error " + std::to_string(result);
        break;
    }
    std::fprintf(stderr, "zkmachine: products remove: %s\n", why.c_str());
    return 1;
}

int Run(const Arguments& args) {
    if (args.empty())
        return ListProducts();
    if (args[0] == "register")
        return RegisterProduct(args);
    if (args[0] == "remove")
        return RemoveProduct(args);
    return Fail("products: unknown form '" + OneLine(args[0]) + "' (try: zkmachine help)");
}

const CommandRegistration registration({
    "products",
    "products                                         the registered products: codes, state,\n"
    "                                                 version and name\n"
    "products register PRODUCTCODE UPGRADECODE [--advertised] [--name NAME] [--version X.Y.Z]\n"
    "                                                 record a product as Windows Installer would\n"
    "products remove PRODUCTCODE                      remove an installed product and its files\n"
    "                                                 as msiexec /x would",
    Run,
});

} // namespace

} // namespace zkmachine
