#include "platform/msi/InstallerPaths.h"

#include <cstdio>
#include <mutex>
#include <random>

#include "platform/machine/Machine.h"

namespace zk::msi {

std::string WithoutTrailingBackslash(std::string path) {
    while (path.size() > 3 && (path.back() == '\\' || path.back() == '/'))
        path.pop_back();
    return path;
}

DWORD HostPath(const std::string& windowsPath, bool forWriting, std::filesystem::path& out) {
    zk::machine::HostPath mapped;
    DWORD error = zk::machine::MapPath(
        WithoutTrailingBackslash(windowsPath),
        forWriting ? zk::machine::Access::Write : zk::machine::Access::Read, mapped);
    if (error == ERROR_SUCCESS)
        out = mapped.path;
    return error;
}

std::string WindowsParent(const std::string& windowsPath) {
    std::string path = WithoutTrailingBackslash(windowsPath);
    size_t slash = path.find_last_of("\\/");
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

DWORD MakeFolders(const std::string& windowsFolder, std::vector<std::string>& created) {
    std::string path = WithoutTrailingBackslash(windowsFolder);
    // "C:\" exists; every longer prefix ending before a backslash is one folder to check.
    for (size_t at = path.find('\\', 3);; at = path.find('\\', at + 1)) {
        std::string prefix = at == std::string::npos ? path : path.substr(0, at);
        if (prefix.size() > 3) {
            std::filesystem::path host;
            DWORD error = HostPath(prefix, true, host);
            if (error != ERROR_SUCCESS)
                return error;
            std::error_code ec;
            auto status = std::filesystem::symlink_status(host, ec);
            if (status.type() == std::filesystem::file_type::not_found) {
                if (!std::filesystem::create_directory(host, ec) || ec)
                    return ERROR_ACCESS_DENIED;
                created.push_back(prefix);
            } else if (status.type() != std::filesystem::file_type::directory) {
                return ERROR_DIRECTORY;
            }
        }
        if (at == std::string::npos)
            return ERROR_SUCCESS;
    }
}

std::string RandomHexName() {
    static std::mutex mutex;
    static std::random_device device;
    static std::mt19937 generator(device());
    std::lock_guard lock(mutex);
    char text[9];
    std::snprintf(text, sizeof(text), "%08x", static_cast<unsigned>(generator()));
    return text;
}

} // namespace zk::msi
