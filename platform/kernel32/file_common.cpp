// Helpers shared by the file functions.
#include <cerrno>
#include <unistd.h>

#include "platform/kernel32/FileObjects.h"
#include "platform/machine/FileSecurity.h"
#include "platform/machine/Machine.h"
#include "platform/machine/Text.h"

namespace zk::kernel32 {

FileObject::FileObject(int fd, ACCESS_MASK access, std::filesystem::path host, bool deleteOnClose)
    : fd_(fd), access_(access), host_(std::move(host)), deleteOnClose_(deleteOnClose) {}

FileObject::~FileObject() {
    if (deleteOnClose_) {
        unlink(host_.c_str());
    }
    close(fd_);
}

DWORD ErrorFromErrno(int error) {
    switch (error) {
    case ENOENT:
        return ERROR_FILE_NOT_FOUND;
    case ENOTDIR:
        return ERROR_PATH_NOT_FOUND;
    case EEXIST:
        return ERROR_ALREADY_EXISTS;
    case ENOTEMPTY:
        return ERROR_DIR_NOT_EMPTY;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
        return ERROR_ACCESS_DENIED;
    case ENOSPC:
    case EDQUOT:
        return ERROR_DISK_FULL;
    case ENAMETOOLONG:
        return ERROR_FILENAME_EXCED_RANGE;
    case EMFILE:
    case ENFILE:
        return ERROR_TOO_MANY_OPEN_FILES;
    case ENOMEM:
        return ERROR_NOT_ENOUGH_MEMORY;
    case EBUSY:
        return ERROR_SHARING_VIOLATION;
    case ELOOP:
        return ERROR_CANT_RESOLVE_FILENAME;
    default:
        return ERROR_GEN_FAILURE;
    }
}

std::filesystem::path DriveCRoot() {
    return zk::machine::Root() / "drive_c";
}

bool ResolvesInsideDriveC(const std::filesystem::path& host) {
    std::error_code ec;
    std::filesystem::path base = std::filesystem::canonical(DriveCRoot(), ec);
    if (ec) {
        return false;
    }
    std::filesystem::path target = std::filesystem::weakly_canonical(host, ec);
    if (ec) {
        return false;
    }
    auto b = base.begin();
    auto t = target.begin();
    for (; b != base.end(); ++b, ++t) {
        if (t == target.end() || *t != *b) {
            return false;
        }
    }
    return true;
}

DWORD CheckDeleteAccess(const std::filesystem::path& host) {
    if (zk::machine::CheckPathAccess(host, DELETE) == ERROR_SUCCESS) {
        return ERROR_SUCCESS;
    }
    return zk::machine::CheckPathAccess(host.parent_path(), FILE_DELETE_CHILD) == ERROR_SUCCESS
               ? ERROR_SUCCESS
               : ERROR_ACCESS_DENIED;
}

std::string WideToAnsi(LPCWSTR text) {
    std::u32string wide;
    for (const WCHAR* c = text; *c != 0; ++c) {
        wide.push_back(static_cast<char32_t>(*c));
    }
    return zk::machine::EncodeUtf8(wide);
}

} // namespace zk::kernel32
