// CreateDirectoryA and RemoveDirectoryA.
#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

#include <windows.h>

#include "platform/kernel32/FileObjects.h"
#include "platform/machine/FileAttributes.h"
#include "platform/machine/FileSecurity.h"
#include "platform/machine/Machine.h"

namespace {

using zk::kernel32::ErrorFromErrno;

BOOL Fail(DWORD error) {
    SetLastError(error);
    return FALSE;
}

// A missing folder on the way is a missing path, not a missing file.
DWORD MissingEntryError(const std::filesystem::path& host) {
    struct stat info;
    return lstat(host.parent_path().c_str(), &info) == 0 && S_ISDIR(info.st_mode)
               ? ERROR_FILE_NOT_FOUND
               : ERROR_PATH_NOT_FOUND;
}

// Where a folder to be made or removed lives on the host. The root of drive C: is never one.
DWORD MapFolderToChange(LPCSTR path, zk::machine::HostPath& host) {
    if (path == nullptr) {
        return ERROR_PATH_NOT_FOUND;
    }
    DWORD error = zk::machine::MapPath(path, zk::machine::Access::Write, host);
    if (error == ERROR_SUCCESS && host.path == zk::kernel32::DriveCRoot()) {
        error = ERROR_ACCESS_DENIED;
    }
    return error;
}

} // namespace

extern "C" BOOL WINAPI CreateDirectoryA(LPCSTR lpPathName,
                                        LPSECURITY_ATTRIBUTES lpSecurityAttributes) {
    zk::machine::HostPath host;
    DWORD error = MapFolderToChange(lpPathName, host);
    if (error != ERROR_SUCCESS) {
        return Fail(error);
    }
    struct stat info;
    if (lstat(host.path.c_str(), &info) == 0) {
        return Fail(ERROR_ALREADY_EXISTS);
    }
    if (errno != ENOENT) {
        return Fail(ERROR_PATH_NOT_FOUND);
    }
    std::optional<zk::machine::Bytes> descriptor;
    error = zk::machine::PrepareDescriptor(lpSecurityAttributes, descriptor);
    if (error != ERROR_SUCCESS) {
        return Fail(error);
    }
    error = zk::machine::CheckPathAccess(host.path.parent_path(), FILE_ADD_SUBDIRECTORY);
    if (error != ERROR_SUCCESS) {
        return Fail(error == ERROR_FILE_NOT_FOUND ? ERROR_PATH_NOT_FOUND : error);
    }

    if (mkdir(host.path.c_str(), 0777) != 0) {
        error = ErrorFromErrno(errno);
        return Fail(error == ERROR_FILE_NOT_FOUND ? ERROR_PATH_NOT_FOUND : error);
    }
    if (descriptor) {
        int fd = open(host.path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        error = fd < 0 ? ErrorFromErrno(errno) : zk::machine::StoreDescriptor(fd, *descriptor);
        if (fd >= 0) {
            close(fd);
        }
        if (error != ERROR_SUCCESS) {
            // No folder is left without the list its creator asked for.
            rmdir(host.path.c_str());
            return Fail(error);
        }
    }
    return TRUE;
}

extern "C" BOOL WINAPI RemoveDirectoryA(LPCSTR lpPathName) {
    zk::machine::HostPath host;
    DWORD error = MapFolderToChange(lpPathName, host);
    if (error != ERROR_SUCCESS) {
        return Fail(error);
    }
    zk::machine::EntryAttributes entry;
    error = zk::machine::ReadEntryAttributes(host.path, entry);
    if (error != ERROR_SUCCESS) {
        return Fail(error == ERROR_FILE_NOT_FOUND ? MissingEntryError(host.path) : error);
    }
    if (!(entry.attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        return Fail(ERROR_DIRECTORY);
    }
    if (entry.attributes & FILE_ATTRIBUTE_READONLY) {
        return Fail(ERROR_ACCESS_DENIED);
    }
    error = zk::kernel32::CheckDeleteAccess(host.path);
    if (error != ERROR_SUCCESS) {
        return Fail(error);
    }
    // A directory link goes as a link; what it points to is never entered.
    int result = entry.isLink ? unlink(host.path.c_str()) : rmdir(host.path.c_str());
    if (result != 0) {
        error = errno == EEXIST ? ERROR_DIR_NOT_EMPTY : ErrorFromErrno(errno);
        return Fail(error);
    }
    return TRUE;
}
