// GetFileAttributesA and SetFileAttributesA.
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include <windows.h>

#include "platform/kernel32/FileObjects.h"
#include "platform/machine/FileAttributes.h"
#include "platform/machine/FileSecurity.h"
#include "platform/machine/Machine.h"

extern "C" DWORD WINAPI GetFileAttributesA(LPCSTR lpFileName) {
    if (lpFileName == nullptr) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return INVALID_FILE_ATTRIBUTES;
    }
    zk::machine::HostPath host;
    DWORD error = zk::machine::MapPath(lpFileName, zk::machine::Access::Read, host);
    zk::machine::EntryAttributes entry;
    if (error == ERROR_SUCCESS) {
        error = zk::machine::ReadEntryAttributes(host.path, entry);
    }
    if (error != ERROR_SUCCESS) {
        SetLastError(error);
        return INVALID_FILE_ATTRIBUTES;
    }
    return entry.attributes;
}

extern "C" BOOL WINAPI SetFileAttributesA(LPCSTR lpFileName, DWORD dwFileAttributes) {
    if (lpFileName == nullptr) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return FALSE;
    }
    zk::machine::HostPath host;
    DWORD error = zk::machine::MapPath(lpFileName, zk::machine::Access::Write, host);
    std::error_code ec;
    std::filesystem::path target;
    if (error == ERROR_SUCCESS) {
        // The attributes of a link are those of what it points to.
        target = std::filesystem::canonical(host.path, ec);
        if (ec) {
            error = ERROR_FILE_NOT_FOUND;
        } else if (!zk::kernel32::ResolvesInsideDriveC(target)) {
            error = ERROR_ACCESS_DENIED;
        }
    }
    if (error == ERROR_SUCCESS) {
        error = zk::machine::CheckPathAccess(target, FILE_WRITE_ATTRIBUTES);
    }
    if (error == ERROR_SUCCESS) {
        int fd = open(target.c_str(), O_RDONLY | O_CLOEXEC);
        error = fd < 0 ? zk::kernel32::ErrorFromErrno(errno)
                       : zk::machine::StoreAttributes(fd, dwFileAttributes);
        if (fd >= 0) {
            close(fd);
        }
    }
    if (error != ERROR_SUCCESS) {
        SetLastError(error);
        return FALSE;
    }
    return TRUE;
}
