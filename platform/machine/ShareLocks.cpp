#include "platform/machine/ShareLocks.h"

#include <fcntl.h>

namespace zk::machine {

namespace {

// Far beyond any file the machine holds, so the locks never meet a byte-range lock on data.
constexpr off_t kShareLockBase = 0x7000000000000000LL;

enum ShareByte : off_t {
    kHoldsRead = 0,
    kHoldsWrite,
    kHoldsDelete,
    kRefusesRead,
    kRefusesWrite,
    kRefusesDelete,
};

// True when another open file holds a lock on the byte.
bool OthersHold(int fd, ShareByte byte) {
    struct flock query = {};
    query.l_type = F_WRLCK;
    query.l_whence = SEEK_SET;
    query.l_start = kShareLockBase + byte;
    query.l_len = 1;
    if (fcntl(fd, F_OFD_GETLK, &query) != 0) {
        return true; // unknown counts as taken: never share by mistake
    }
    return query.l_type != F_UNLCK;
}

bool Record(int fd, ShareByte byte) {
    struct flock lock = {};
    lock.l_type = F_RDLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = kShareLockBase + byte;
    lock.l_len = 1;
    return fcntl(fd, F_OFD_SETLK, &lock) == 0;
}

} // namespace

DWORD AcquireShare(int fd, ACCESS_MASK access, DWORD shareMode) {
    const bool read = access & (FILE_READ_DATA | FILE_EXECUTE);
    const bool write = access & (FILE_WRITE_DATA | FILE_APPEND_DATA);
    const bool remove = access & DELETE;
    // Windows neither checks nor records a handle without data access.
    if (!read && !write && !remove) {
        return ERROR_SUCCESS;
    }
    const bool refusesRead = !(shareMode & FILE_SHARE_READ);
    const bool refusesWrite = !(shareMode & FILE_SHARE_WRITE);
    const bool refusesDelete = !(shareMode & FILE_SHARE_DELETE);

    const struct {
        bool mine;
        ShareByte theirs;
    } checks[] = {
        {read, kRefusesRead},      {write, kRefusesWrite},      {remove, kRefusesDelete},
        {refusesRead, kHoldsRead}, {refusesWrite, kHoldsWrite}, {refusesDelete, kHoldsDelete},
    };
    for (const auto& check : checks) {
        if (check.mine && OthersHold(fd, check.theirs)) {
            return ERROR_SHARING_VIOLATION;
        }
    }

    const struct {
        bool mine;
        ShareByte byte;
    } records[] = {
        {read, kHoldsRead},          {write, kHoldsWrite},          {remove, kHoldsDelete},
        {refusesRead, kRefusesRead}, {refusesWrite, kRefusesWrite}, {refusesDelete, kRefusesDelete},
    };
    for (const auto& record : records) {
        if (record.mine && !Record(fd, record.byte)) {
            return ERROR_SHARING_VIOLATION;
        }
    }
    return ERROR_SUCCESS;
}

} // namespace zk::machine
