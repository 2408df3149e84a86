// `zkmachine products`: the products Windows Installer has registered on the machine, and
// `products register` to record one as Windows Installer would.
#include <windows.h>
#include <msi.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/msi/ProductRegistry.h"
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
    for (const std::string& product : products) {
        auto upgrade = upgradeCodeOf.find(product);
        std::printf("%s  %-10s  upgrade code %s\n", product.c_str(),
                    StateWord(MsiQueryProductStateA(product.c_str())),
                    upgrade == upgradeCodeOf.end() ? "(none)" : upgrade->second.c_str());
    }
    return 0;
}

int RegisterProduct(const Arguments& args) {
    zk::msi::ProductRegistration registration;
    std::vector<std::string> codes;
    for (size_t i = 1; i < args.size(); ++i) {
        if (args[i] == "--advertised")
            registration.advertised = true;
        else if (args[i].starts_with("-"))
            return Fail("products register: unknown option '" + args[i] + "'");
        else
            codes.push_back(args[i]);
    }
    if (codes.size() != 2)
        return Fail("usage: products register PRODUCTCODE UPGRADECODE [--advertised]");
    for (const std::string& code : codes) {
        if (!zk::msi::IsGuid(code))
            return Fail("products register: '" + code +
                        "' is not a GUID of the form {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}");
    }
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

int Run(const Arguments& args) {
    if (args.empty())
        return ListProducts();
    if (args[0] == "register")
        return RegisterProduct(args);
    return Fail("products: unknown form '" + args[0] + "' (try: zkmachine help)");
}

const CommandRegistration registration({
    "products",
    "products                                         the registered products and their state\n"
    "products register PRODUCTCODE UPGRADECODE [--advertised]\n"
    "                                                 record a product as Windows Installer would",
    Run,
});

} // namespace

} // namespace zkmachine
