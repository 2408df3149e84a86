#include "tests/support/InstalledState.h"

#include <windows.h>
#include <msi.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/machine/Machine.h"
#include "platform/msi/InstallerRegistry.h"
#include "tests/support/WixlPackage.h"

namespace zktest {

namespace {

void ListKey(const std::string& path, std::ostringstream& out) {
    std::vector<std::string> values = zk::msi::ValueNames(path);
    std::sort(values.begin(), values.end());
    out << "key " << path << "\n";
    for (const std::string& name : values) {
        out << "  value " << name << " = ";
        if (auto text = zk::msi::ReadString(path, name))
            out << '"' << *text << '"';
        else if (auto number = zk::msi::ReadDword(path, name))
            out << *number;
        out << "\n";
    }
    std::vector<std::string> subkeys = zk::msi::SubkeyNames(path);
    std::sort(subkeys.begin(), subkeys.end());
    for (const std::string& subkey : subkeys)
        ListKey(path + "\\" + subkey, out);
}

} // namespace

std::string MachineSnapshot(const FreshMachine& machine) {
    zk::machine::Root(); // made on first use
    std::ostringstream out;
    std::filesystem::path drive = machine.DriveC("");
    std::filesystem::path temp = machine.DriveC("Windows/Temp");
    std::vector<std::string> entries;
    for (auto it = std::filesystem::recursive_directory_iterator(drive);
         it != std::filesystem::recursive_directory_iterator(); ++it) {
        if (it->path() == temp) {
            it.disable_recursion_pending();
            continue;
        }
        std::string relative = std::filesystem::relative(it->path(), drive).string();
        if (it->is_directory())
            entries.push_back("folder " + relative);
        else
            entries.push_back("file " + relative + " = " + ReadHostFile(it->path()));
    }
    std::sort(entries.begin(), entries.end());
    for (const std::string& entry : entries)
        out << entry << "\n";
    ListKey("SOFTWARE", out);
    return out.str();
}

std::vector<std::string> RelatedProducts(const std::string& upgradeCode) {
    std::vector<std::string> products;
    char product[39] = {};
    for (DWORD index = 0;
         MsiEnumRelatedProductsA(upgradeCode.c_str(), 0, index, product) == ERROR_SUCCESS &&
         index < 100;
         ++index)
        products.push_back(product);
    std::sort(products.begin(), products.end());
    return products;
}

bool ProductInstalled(const std::string& productCode) {
    return MsiQueryProductStateA(productCode.c_str()) == INSTALLSTATE_DEFAULT;
}

int RestartRecords(const FreshMachine& machine) {
    std::ifstream log(machine.root() / "vm" / "vm.log");
    std::string line;
    int count = 0;
    while (std::getline(log, line)) {
        if (line.find("Guest restart initiated by Windows Installer") != std::string::npos)
            ++count;
    }
    return count;
}

} // namespace zktest
