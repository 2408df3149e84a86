// DeleteFileA: Windows opens the file for DELETE, sharing everything, so a handle that does not
// share delete makes it fail with ERROR_SHARING_VIOLATION.
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <windows.h>

#include "platform/kernel32/FileObjects.h"
#include "platform/machine/FileAttributes.h"
#include "platform/machine/Machine.h"
#include "platform/machine/MachineLock.h"
#include "platform/machine/ShareLocks.h"

namespace {

BOOL Fail(DWORD error) {
    SetLastError(error);
    return FALSE;
}

} // namespace

extern "C" BOOL WINAPI DeleteFileA(LPCSTR lpFileName) {
    if (lpFileName == nullptr) {
        return Fail(ERROR_PATH_NOT_FOUND);
    }
    zk::machine::HostPath host;
    DWORD error = zk::machine::MapPath(lpFileName, zk::machine::Access::Write, host);
    if (error != ERROR_SUCCESS) {
        return Fail(error);
    }
    zk::machine::EntryAttributes entry;
    error = zk::machine::ReadEntryAttributes(host.path, entry);
    if (error == ERROR_FILE_NOT_FOUND) {
        struct stat parent;
        bool folderExists =
            stat(host.path.parent_path().c_str(), &parent) == 0 && S_ISDIR(parent.st_mode);
        return Fail(folderExists ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND);
    }
    if (error != ERROR_SUCCESS) {
        return Fail(error);
    }
    // Folders, and links to folders, go with RemoveDirectory.
    if ((entry.attributes & FILE_ATTRIBUTE_DIRECTORY) ||
        (entry.attributes & FILE_ATTRIBUTE_READONLY)) {
        return Fail(ERROR_ACCESS_DENIED);
    }
    error = zk::kernel32::CheckDeleteAccess(host.path);
    if (error != ERROR_SUCCESS) {
        return Fail(error);
    }

    zk::machine::MachineLock lock;
    if (!lock.held()) {
        return Fail(ERROR_NOT_READY);
    }
    if (!entry.isLink) {
        // Handles live on the file, never on a link (opening follows it).
        int fd = open(host.path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (fd >= 0) {
            error = zk::machine::AcquireShare(
                fd, DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
            close(fd);
            if (error != ERROR_SUCCESS) {
                return Fail(error);
            }
        }
    }
    if (unlink(host.path.c_str()) != 0) {
        return Fail(zk::kernel32::ErrorFromErrno(errno));
    }
    return TRUE;
}
