// Share modes among all handles on the machine. Every handle with data access records, as shared
// open-file-description locks on bytes far past any real data of its file, which of read, write
// and delete it holds and which it refuses to share. The locks belong to the handle's own open
// file, so they vanish when the handle is closed or its process dies.
#pragma once

#include <windows.h>

namespace zk::machine {

// Checks the file open as `fd` (which must be open for reading) for a conflict with the other
// handles on it and, when there is none, records this handle. `access` has its generic rights
// mapped. Call under a MachineLock. 0 or ERROR_SHARING_VIOLATION.
DWORD AcquireShare(int fd, ACCESS_MASK access, DWORD shareMode);

} // namespace zk::machine
