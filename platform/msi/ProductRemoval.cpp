#include "platform/msi/ProductRemoval.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "platform/machine/Text.h"
#include "platform/msi/Folders.h"
#include "platform/msi/InstallerLock.h"
#include "platform/msi/InstallerPaths.h"
#include "platform/msi/InstallerRegistry.h"
#include "platform/msi/Package.h"
#include "platform/msi/ProductRegistry.h"

namespace zk::msi {

namespace {

struct ComponentFiles {
    std::string packed;
    std::vector<std::string> files; // Windows paths
    std::string folder;
    bool permanent = false;
};

// Folders that are never removed: the drive roots and the standard folders with their parents.
std::set<std::string> ProtectedFolders(PackagePlatform platform) {
    std::set<std::string> folders;
    for (const auto& [name, path] : StandardFolders(platform, "C:\\Windows", "C:\\Program Files")) {
        for (std::string at = WithoutTrailingBackslash(path); at.size() > 3;
             at = WithoutTrailingBackslash(WindowsParent(at)))
            folders.insert(zk::machine::FoldName(at));
    }
    return folders;
}

// The component's files, located by the key path the installation registered for it.
std::vector<ComponentFiles> InstalledComponents(const Package& package,
                                                const std::string& packedProduct) {
    std::vector<ComponentFiles> components;
    for (const ComponentRow& row : package.components) {
        std::optional<std::string> packed = PackGuid(row.guid);
        if (!packed)
            continue;
        std::optional<std::string> keyPath = ReadString(ComponentKey(*packed), packedProduct);
        if (!keyPath)
            continue;
        ComponentFiles component;
        component.packed = *packed;
        component.permanent = (row.attributes & kComponentPermanent) != 0;
        component.folder = row.keyPath.empty() ? *keyPath : WindowsParent(*keyPath);
        for (const FileRow& file : package.files) {
            std::string name = LongName(file.fileName);
            if (file.component == row.key && IsSafeName(name))
                component.files.push_back(component.folder + name);
        }
        components.push_back(std::move(component));
    }
    return components;
}

bool RemoveMachineFile(const std::string& windowsPath) {
    std::filesystem::path host;
    if (HostPath(windowsPath, true, host) != ERROR_SUCCESS)
        return false;
    std::error_code ec;
    std::filesystem::remove(host, ec);
    return !ec;
}

// Removes the folder and its parents while they are empty and not protected.
void RemoveEmptyFolders(const std::string& folder, const std::set<std::string>& protectedFolders) {
    for (std::string at = WithoutTrailingBackslash(folder);
         at.size() > 3 && protectedFolders.count(zk::machine::FoldName(at)) == 0;
         at = WithoutTrailingBackslash(WindowsParent(at))) {
        std::filesystem::path host;
        std::error_code ec;
        if (HostPath(at, true, host) != ERROR_SUCCESS || !std::filesystem::is_empty(host, ec) ||
            ec || !std::filesystem::remove(host, ec))
            return;
    }
}

} // namespace

UINT RemoveInstalledProduct(const std::string& productCode, std::string& problem) {
    std::optional<std::string> packed = PackGuid(productCode);
    if (!packed)
        return ERROR_INVALID_PARAMETER;
    InstallerLock lock;
    if (lock.result() != ERROR_SUCCESS)
        return lock.result();
    std::string properties = InstallPropertiesKey(*packed);
    if (!KeyExists(properties) && !KeyExists(ProductKey(*packed)))
        return ERROR_UNKNOWN_PRODUCT;

    std::unique_ptr<Package> package;
    std::optional<std::string> localPackage = ReadString(properties, "LocalPackage");
    std::filesystem::path host;
    if (localPackage && HostPath(*localPackage, false, host) == ERROR_SUCCESS)
        Package::Open(host, package);
    std::vector<ComponentFiles> components;
    PackagePlatform platform = PackagePlatform::X64;
    if (package) {
        components = InstalledComponents(*package, *packed);
        PlatformOf(package->platform(), platform);
    }

    std::vector<std::string> packedComponents;
    for (const ComponentFiles& component : components)
        packedComponents.push_back(component.packed);
    if (LONG error = UnregisterProduct(productCode, packedComponents); error != ERROR_SUCCESS) {
        problem =
            "the registration cannot be removed (registry error " + std::to_string(error) + ")";
        return ERROR_INSTALL_FAILURE;
    }

    // A component another product still lists keeps its files.
    std::set<std::string> protectedFolders = ProtectedFolders(platform);
    UINT result = ERROR_SUCCESS;
    for (const ComponentFiles& component : components) {
        if (component.permanent || !ValueNames(ComponentKey(component.packed)).empty())
            continue;
        for (const std::string& file : component.files) {
            if (!RemoveMachineFile(file) && result == ERROR_SUCCESS) {
                problem = "cannot delete " + file;
                result = ERROR_INSTALL_FAILURE;
            }
        }
        RemoveEmptyFolders(component.folder, protectedFolders);
    }
    if (localPackage && !RemoveMachineFile(*localPackage) && result == ERROR_SUCCESS) {
        problem = "cannot delete the cached package " + *localPackage;
        result = ERROR_INSTALL_FAILURE;
    }
    return result;
}

} // namespace zk::msi
