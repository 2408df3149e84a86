#include "platform/machine/KernelObjects.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include "platform/machine/Machine.h"
#include "platform/machine/MachineLock.h"

namespace zk::machine {

namespace {

constexpr size_t kMaxKindLength = 32;

bool LockByteZero(int fd, short type) {
    struct flock lock = {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    lock.l_len = 1;
    return fcntl(fd, F_OFD_SETLK, &lock) == 0;
}

bool OthersHoldObject(int fd) {
    struct flock query = {};
    query.l_type = F_WRLCK;
    query.l_whence = SEEK_SET;
    query.l_start = 0;
    query.l_len = 1;
    if (fcntl(fd, F_OFD_GETLK, &query) != 0) {
        return true;
    }
    return query.l_type != F_UNLCK;
}

// Local\ and Global\ name the one namespace of this machine's single session.
std::u16string_view StripNamespace(std::u16string_view name) {
    for (std::u16string_view prefix :
         {std::u16string_view(u"Local\\"), std::u16string_view(u"Global\\")}) {
        if (name.substr(0, prefix.size()) == prefix) {
            return name.substr(prefix.size());
        }
    }
    return name;
}

std::string ReadKind(int fd) {
    char buffer[kMaxKindLength] = {};
    ssize_t size = pread(fd, buffer, sizeof buffer, 0);
    return size > 0 ? std::string(buffer, static_cast<size_t>(size)) : std::string();
}

bool WriteKind(int fd, std::string_view kind) {
    if (ftruncate(fd, 0) != 0) {
        return false;
    }
    return pwrite(fd, kind.data(), kind.size(), 0) == static_cast<ssize_t>(kind.size());
}

} // namespace

std::string ObjectFileName(std::u16string_view name) {
    static const char kDigits[] = "0123456789abcdef";
    std::string file;
    file.reserve(name.size() * 4);
    for (char16_t unit : name) {
        for (int shift = 12; shift >= 0; shift -= 4) {
            file += kDigits[(unit >> shift) & 0xF];
        }
    }
    return file;
}

DWORD OpenNamedObject(std::u16string_view name, std::string_view kind, NamedObject& out,
                      bool& existed) {
    existed = false;
    std::u16string_view local = StripNamespace(name);
    if (local.find(u'\\') != std::u16string_view::npos) {
        return ERROR_PATH_NOT_FOUND;
    }
    if (local.empty() || local.size() > kMaxObjectNameUnits) {
        return local.empty() ? ERROR_INVALID_NAME : ERROR_FILENAME_EXCED_RANGE;
    }
    std::filesystem::path file = Root() / "objects" / ObjectFileName(local);

    MachineLock lock;
    if (!lock.held()) {
        return ERROR_NOT_READY;
    }
    int fd = open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd < 0) {
        return errno == EACCES ? ERROR_ACCESS_DENIED : ERROR_PATH_NOT_FOUND;
    }
    DWORD error = ERROR_SUCCESS;
    existed = OthersHoldObject(fd);
    if (existed) {
        if (ReadKind(fd) != kind) {
            error = ERROR_INVALID_HANDLE;
        }
    } else if (!WriteKind(fd, kind)) {
        error = ERROR_ACCESS_DENIED;
    }
    if (error == ERROR_SUCCESS && !LockByteZero(fd, F_RDLCK)) {
        error = ERROR_ACCESS_DENIED;
    }
    if (error != ERROR_SUCCESS) {
        close(fd);
        existed = false;
        return error;
    }
    out.fd = fd;
    out.file = std::move(file);
    return ERROR_SUCCESS;
}

void CloseNamedObject(NamedObject& object) {
    if (object.fd < 0) {
        return;
    }
    MachineLock lock;
    // Only the last handle can turn its shared lock into an exclusive one.
    if (lock.held() && LockByteZero(object.fd, F_WRLCK)) {
        unlink(object.file.c_str());
    }
    close(object.fd);
    object.fd = -1;
}

} // namespace zk::machine
