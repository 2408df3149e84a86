// CreateFileA and CreateFileW: dispositions, the stored descriptor of a new file, the read-only
// attribute and the descriptor of an existing one, and share modes among all handles on the
// machine.
#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

#include <windows.h>

#include "platform/kernel32/FileObjects.h"
#include "platform/machine/FileAttributes.h"
#include "platform/machine/FileSecurity.h"
#include "platform/machine/Machine.h"
#include "platform/machine/MachineLock.h"
#include "platform/machine/ShareLocks.h"

namespace {

using zk::kernel32::ErrorFromErrno;

constexpr ACCESS_MASK kDataWriteRights = FILE_WRITE_DATA | FILE_APPEND_DATA;
constexpr ACCESS_MASK kModifyingRights =
    kDataWriteRights | FILE_WRITE_ATTRIBUTES | FILE_WRITE_EA | DELETE | WRITE_DAC | WRITE_OWNER;

struct OpenRequest {
    ACCESS_MASK access;
    DWORD shareMode;
    DWORD disposition;
    DWORD flags;
    const SECURITY_ATTRIBUTES* securityAttributes;
};

struct Opened {
    int fd = -1;
    DWORD lastError = ERROR_SUCCESS; // what a successful open leaves: 0 or ERROR_ALREADY_EXISTS
};

DWORD CloseAndFail(int fd, DWORD error) {
    close(fd);
    return error;
}

// The host's open mode. Share-mode locks need a descriptor open for reading.
int HostOpenFlags(ACCESS_MASK access) {
    return ((access & kDataWriteRights) ? O_RDWR : O_RDONLY) | O_CLOEXEC;
}

DWORD OpenExisting(const std::filesystem::path& host, const OpenRequest& request, Opened& out) {
    struct stat info;
    if (stat(host.c_str(), &info) != 0) {
        return ERROR_FILE_NOT_FOUND; // a link that leads nowhere
    }
    if (S_ISDIR(info.st_mode)) {
        return ERROR_ACCESS_DENIED; // folders are not opened as files here
    }
    if (request.disposition == CREATE_NEW) {
        return ERROR_FILE_EXISTS;
    }
    const bool truncates =
        request.disposition == CREATE_ALWAYS || request.disposition == TRUNCATE_EXISTING;
    if (request.disposition == TRUNCATE_EXISTING && !(request.access & FILE_WRITE_DATA)) {
        return ERROR_INVALID_PARAMETER;
    }
    ACCESS_MASK needed = request.access | (truncates ? FILE_WRITE_DATA : 0);
    if (((needed & kModifyingRights) || truncates) && !zk::kernel32::ResolvesInsideDriveC(host)) {
        return ERROR_ACCESS_DENIED; // a link never lets a program write outside the machine
    }

    std::error_code ec;
    std::filesystem::path target = std::filesystem::canonical(host, ec);
    if (ec) {
        return ERROR_FILE_NOT_FOUND;
    }
    zk::machine::EntryAttributes entry;
    DWORD error = zk::machine::ReadEntryAttributes(target, entry);
    if (error != ERROR_SUCCESS) {
        return error;
    }
    if ((entry.attributes & FILE_ATTRIBUTE_READONLY) && (needed & (kDataWriteRights | DELETE))) {
        return ERROR_ACCESS_DENIED;
    }
    // Overwriting a hidden or system file must keep it hidden or system.
    const DWORD guarded = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
    if (request.disposition == CREATE_ALWAYS &&
        (entry.attributes & guarded & ~request.flags) != 0) {
        return ERROR_ACCESS_DENIED;
    }
    error = zk::machine::CheckPathAccess(target, needed & ~DELETE);
    if (error == ERROR_SUCCESS && (needed & DELETE)) {
        error = zk::kernel32::CheckDeleteAccess(host);
    }
    if (error != ERROR_SUCCESS) {
        return ERROR_ACCESS_DENIED;
    }

    int fd = open(host.c_str(), HostOpenFlags(needed));
    if (fd < 0) {
        return ErrorFromErrno(errno);
    }
    error = zk::machine::AcquireShare(fd, needed, request.shareMode);
    if (error != ERROR_SUCCESS) {
        return CloseAndFail(fd, error);
    }
    if (truncates) {
        if (ftruncate(fd, 0) != 0) {
            return CloseAndFail(fd, ErrorFromErrno(errno));
        }
        if (request.disposition == CREATE_ALWAYS) {
            DWORD attributes =
                (request.flags & zk::machine::kSettableFileAttributes) | FILE_ATTRIBUTE_ARCHIVE;
            error = zk::machine::StoreAttributes(fd, attributes);
            if (error != ERROR_SUCCESS) {
                return CloseAndFail(fd, error);
            }
        }
    }
    out.fd = fd;
    out.lastError = (request.disposition == CREATE_ALWAYS || request.disposition == OPEN_ALWAYS)
                        ? ERROR_ALREADY_EXISTS
                        : ERROR_SUCCESS;
    return ERROR_SUCCESS;
}

DWORD CreateNew(const std::filesystem::path& host, const OpenRequest& request, Opened& out) {
    std::optional<zk::machine::Bytes> descriptor;
    DWORD error = zk::machine::PrepareDescriptor(request.securityAttributes, descriptor);
    if (error != ERROR_SUCCESS) {
        return error;
    }
    error = zk::machine::CheckPathAccess(host.parent_path(), FILE_ADD_FILE);
    if (error != ERROR_SUCCESS) {
        return error == ERROR_FILE_NOT_FOUND ? ERROR_PATH_NOT_FOUND : error;
    }
    int fd =
        open(host.c_str(), HostOpenFlags(request.access) | O_CREAT | O_EXCL | O_NOFOLLOW, 0666);
    if (fd < 0) {
        error = ErrorFromErrno(errno);
        if (error == ERROR_ALREADY_EXISTS) {
            return ERROR_FILE_EXISTS;
        }
        return error == ERROR_FILE_NOT_FOUND ? ERROR_PATH_NOT_FOUND : error;
    }
    DWORD attributes =
        (request.flags & zk::machine::kSettableFileAttributes) | FILE_ATTRIBUTE_ARCHIVE;
    error = zk::machine::StoreAttributes(fd, attributes);
    if (error == ERROR_SUCCESS && descriptor) {
        error = zk::machine::StoreDescriptor(fd, *descriptor);
    }
    if (error == ERROR_SUCCESS) {
        error = zk::machine::AcquireShare(fd, request.access, request.shareMode);
    }
    if (error != ERROR_SUCCESS) {
        // A file its creator could not finish is not left behind.
        unlink(host.c_str());
        return CloseAndFail(fd, error);
    }
    out.fd = fd;
    out.lastError = ERROR_SUCCESS;
    return ERROR_SUCCESS;
}

HANDLE OpenFile(LPCSTR fileName, DWORD desiredAccess, DWORD shareMode,
                LPSECURITY_ATTRIBUTES securityAttributes, DWORD disposition,
                DWORD flagsAndAttributes) {
    DWORD error = ERROR_SUCCESS;
    if (fileName == nullptr || disposition < CREATE_NEW || disposition > TRUNCATE_EXISTING ||
        (shareMode & ~(FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE)) != 0) {
        SetLastError(fileName == nullptr ? ERROR_PATH_NOT_FOUND : ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    const bool deleteOnClose = flagsAndAttributes & FILE_FLAG_DELETE_ON_CLOSE;
    OpenRequest request = {zk::machine::MapGenericFileRights(desiredAccess) |
                               static_cast<ACCESS_MASK>(deleteOnClose ? DELETE : 0),
                           shareMode, disposition, flagsAndAttributes, securityAttributes};
    const bool writes = disposition != OPEN_EXISTING || (request.access & kModifyingRights);

    zk::machine::HostPath host;
    error = zk::machine::MapPath(
        fileName, writes ? zk::machine::Access::Write : zk::machine::Access::Read, host);
    if (error != ERROR_SUCCESS) {
        SetLastError(error);
        return INVALID_HANDLE_VALUE;
    }

    // Creation and the share-mode check are decided for the whole machine at once.
    zk::machine::MachineLock lock;
    Opened opened;
    struct stat info;
    if (!lock.held()) {
        error = ERROR_NOT_READY;
    } else if (lstat(host.path.c_str(), &info) == 0) {
        error = OpenExisting(host.path, request, opened);
    } else if (errno != ENOENT) {
        error = ERROR_PATH_NOT_FOUND;
    } else if (disposition == OPEN_EXISTING || disposition == TRUNCATE_EXISTING) {
        struct stat parent;
        error = (stat(host.path.parent_path().c_str(), &parent) == 0 && S_ISDIR(parent.st_mode))
                    ? ERROR_FILE_NOT_FOUND
                    : ERROR_PATH_NOT_FOUND;
    } else {
        error = CreateNew(host.path, request, opened);
    }
    if (error != ERROR_SUCCESS) {
        SetLastError(error);
        return INVALID_HANDLE_VALUE;
    }

    auto file = std::make_shared<zk::kernel32::FileObject>(opened.fd, request.access, host.path,
                                                           deleteOnClose);
    HANDLE handle = zk::kernel32::AddHandle(std::move(file));
    SetLastError(opened.lastError);
    return handle;
}

} // namespace

extern "C" HANDLE WINAPI CreateFileA(LPCSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
                                     LPSECURITY_ATTRIBUTES lpSecurityAttributes,
                                     DWORD dwCreationDisposition, DWORD dwFlagsAndAttributes,
                                     HANDLE hTemplateFile) {
    (void)hTemplateFile; // the attributes come from the flags; no template is ever needed here
    return OpenFile(lpFileName, dwDesiredAccess, dwShareMode, lpSecurityAttributes,
                    dwCreationDisposition, dwFlagsAndAttributes);
}

extern "C" HANDLE WINAPI CreateFileW(LPCWSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
                                     LPSECURITY_ATTRIBUTES lpSecurityAttributes,
                                     DWORD dwCreationDisposition, DWORD dwFlagsAndAttributes,
                                     HANDLE hTemplateFile) {
    (void)hTemplateFile;
    if (lpFileName == nullptr) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    std::string name = zk::kernel32::WideToAnsi(lpFileName);
    return OpenFile(name.c_str(), dwDesiredAccess, dwShareMode, lpSecurityAttributes,
                    dwCreationDisposition, dwFlagsAndAttributes);
}
