// CreateSymbolicLinkA: a host symbolic link to where the Windows target lives.
#include <cerrno>
#include <unistd.h>

#include <windows.h>

#include "platform/kernel32/FileObjects.h"
#include "platform/machine/FileSecurity.h"
#include "platform/machine/Machine.h"

namespace {

bool IsAbsoluteWindowsPath(std::string_view path) {
    return (path.size() >= 2 && path[1] == ':') ||
           (!path.empty() && (path[0] == '\\' || path[0] == '/'));
}

} // namespace

extern "C" BOOLEAN WINAPI CreateSymbolicLinkA(LPCSTR lpSymlinkFileName, LPCSTR lpTargetFileName,
                                              DWORD dwFlags) {
    // Whether the link is a directory link follows from its target on the host.
    (void)dwFlags;
    if (lpSymlinkFileName == nullptr || lpTargetFileName == nullptr || *lpTargetFileName == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    zk::machine::HostPath link;
    DWORD error = zk::machine::MapPath(lpSymlinkFileName, zk::machine::Access::Write, link);
    if (error != ERROR_SUCCESS) {
        SetLastError(error);
        return FALSE;
    }
    // A relative target is relative to the folder holding the link, as on Windows.
    std::string target = lpTargetFileName;
    if (!IsAbsoluteWindowsPath(target)) {
        std::string linkName = lpSymlinkFileName;
        size_t separator = linkName.find_last_of("\\/");
        std::string folder =
            separator == std::string::npos ? std::string(".") : linkName.substr(0, separator);
        target = folder + "\\" + target;
    }
    zk::machine::HostPath hostTarget;
    error = zk::machine::MapPath(target, zk::machine::Access::Read, hostTarget);
    if (error == ERROR_SUCCESS) {
        error = zk::machine::CheckPathAccess(link.path.parent_path(), FILE_ADD_FILE);
    }
    if (error != ERROR_SUCCESS) {
        SetLastError(error == ERROR_FILE_NOT_FOUND ? ERROR_PATH_NOT_FOUND : error);
        return FALSE;
    }
    if (symlink(hostTarget.path.c_str(), link.path.c_str()) != 0) {
        SetLastError(zk::kernel32::ErrorFromErrno(errno));
        return FALSE;
    }
    return TRUE;
}
