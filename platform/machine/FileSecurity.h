// Security descriptors of files and directories: stored in an extended attribute in the
// self-relative form, read back (a link or an unmarked file gets the default), and checked
// against the identity every simulated process runs as.
#pragma once

#include <filesystem>
#include <optional>

#include "platform/machine/SecurityLayout.h"

namespace zk::machine {

// Every process on the machine runs as LocalSystem; its token holds these SIDs besides the user:
// Administrators, Everyone and Authenticated Users. It holds no privilege that bypasses a list.
bool ProcessTokenHasSid(const void* sid);

// FILE_GENERIC_* and FILE_ALL_ACCESS for the generic bits of a file access mask.
ACCESS_MASK MapGenericFileRights(ACCESS_MASK mask);

// What a file carries without a stored descriptor: owned by Administrators, with entries marked
// inherited for SYSTEM and Administrators (full access) and Users (read and execute).
const Bytes& DefaultFileDescriptor();

// The self-relative form of a caller's descriptor, generic rights mapped, as a file stores it.
// Null attributes or a null descriptor give no value. ERROR_INVALID_SECURITY_DESCR when it is
// not well-formed.
DWORD PrepareDescriptor(const SECURITY_ATTRIBUTES* attributes, std::optional<Bytes>& out);

// Stores a prepared descriptor on an open file or directory.
DWORD StoreDescriptor(int fd, const Bytes& descriptor);

// The descriptor of `host` without following a final link.
DWORD LoadDescriptor(const std::filesystem::path& host, Bytes& out);

// 0 when the descriptor grants the process every right in `desired` (generic rights mapped),
// else ERROR_ACCESS_DENIED.
DWORD CheckAccess(const Bytes& descriptor, ACCESS_MASK desired);
DWORD CheckPathAccess(const std::filesystem::path& host, ACCESS_MASK desired);

} // namespace zk::machine
