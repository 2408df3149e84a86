#include "platform/machine/FileAttributes.h"

#include <cerrno>
#include <sys/stat.h>
#include <sys/xattr.h>

namespace zk::machine {

namespace {

constexpr const char* kAttributesAttribute = "user.zk.attributes";

// A file the layer has not marked is what Windows makes of a new file: ready for archiving.
constexpr DWORD kUnmarkedFileAttributes = FILE_ATTRIBUTE_ARCHIVE;

} // namespace

DWORD ReadEntryAttributes(const std::filesystem::path& host, EntryAttributes& out) {
    struct stat info;
    if (lstat(host.c_str(), &info) != 0) {
        return errno == ENOTDIR ? ERROR_PATH_NOT_FOUND : ERROR_FILE_NOT_FOUND;
    }
    out = {};
    if (S_ISLNK(info.st_mode)) {
        struct stat target;
        bool directory = stat(host.c_str(), &target) == 0 && S_ISDIR(target.st_mode);
        out.attributes = FILE_ATTRIBUTE_REPARSE_POINT | (directory ? FILE_ATTRIBUTE_DIRECTORY : 0);
        out.reparseTag = IO_REPARSE_TAG_SYMLINK;
        out.isLink = true;
        return ERROR_SUCCESS;
    }
    DWORD stored = 0;
    ssize_t size = lgetxattr(host.c_str(), kAttributesAttribute, &stored, sizeof stored);
    if (size != sizeof stored) {
        stored = S_ISDIR(info.st_mode) ? 0 : kUnmarkedFileAttributes;
    }
    stored &= kSettableFileAttributes;
    if (S_ISDIR(info.st_mode)) {
        out.attributes = stored | FILE_ATTRIBUTE_DIRECTORY;
    } else {
        out.attributes = stored == 0 ? FILE_ATTRIBUTE_NORMAL : stored;
    }
    return ERROR_SUCCESS;
}

DWORD StoreAttributes(int fd, DWORD attributes) {
    DWORD stored = attributes & kSettableFileAttributes;
    if (fsetxattr(fd, kAttributesAttribute, &stored, sizeof stored, 0) != 0) {
        return errno == ENOTSUP ? ERROR_NOT_SUPPORTED : ERROR_ACCESS_DENIED;
    }
    return ERROR_SUCCESS;
}

} // namespace zk::machine
