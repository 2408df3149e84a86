// The simulated machine: its root directory and the mapping of Windows paths onto it.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include <windows.h>

namespace zk::machine {

// The machine root of this process: ZK_MACHINE, or the per-user default. A missing root is created
// with the Windows defaults. A root whose parent folder does not exist is refused: the process
// prints one line to standard error and exits with status 3.
const std::filesystem::path& Root();

// Forgets the cached root, so that the next Root() reads ZK_MACHINE again (tests switch machines).
void ResetForTests();

// Creates the machine at `root` with the Windows defaults if it does not exist yet. Returns false
// and sets `error` when it cannot be created.
bool EnsureCreated(const std::filesystem::path& root, std::string& error);

enum class Access { Read, Write };

struct HostPath {
    std::filesystem::path path; // where the Windows path lives on the host
    bool caseSensitive = false; // Z: is case-sensitive, C: is not
};

// Maps a Windows path (C:\..., Z:\..., relative to C:\Windows\System32) to the host. ".." is
// resolved lexically and stops at the drive root; on C: existing names are matched
// case-insensitively and keep their case. Returns 0 or a Win32 error: ERROR_PATH_NOT_FOUND for a
// missing parent folder or an unknown drive, ERROR_INVALID_NAME for a malformed path,
// ERROR_ACCESS_DENIED for a write on the read-only drive Z:. The last component need not exist.
DWORD MapPath(std::string_view windowsPath, Access access, HostPath& out);

} // namespace zk::machine
