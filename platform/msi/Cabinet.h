// The package's files out of their cabinet (libgcab), into a staging folder of the installer.
#pragma once

#include <filesystem>
#include <map>
#include <set>
#include <string>

#include <windows.h>

struct _GInputStream;

namespace zk::msi {

// A cabinet file beside the package, for reading; null when it cannot be opened.
_GInputStream* OpenCabinetFile(const std::filesystem::path& hostFile);

// Extracts the `wanted` entries of the cabinet in `stream` into `stagingDir`, each under a name
// the installer chooses (never the cabinet's), and maps each entry to its staged file. Every
// entry name is checked first: one that holds a path separator, ":" or ".." fails the whole
// cabinet. ERROR_INSTALL_FAILURE, with `problem` saying why, also for a cabinet that cannot be
// read and for a wanted entry it lacks.
UINT ExtractCabinet(_GInputStream* stream, const std::set<std::string>& wanted,
                    const std::filesystem::path& stagingDir,
                    std::map<std::string, std::filesystem::path>& extracted, std::string& problem);

} // namespace zk::msi
