// Where a package's directories go: the standard folders of a per-machine installation on this
// machine (64-bit Windows), and the Directory table resolved against them.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <windows.h>

#include "platform/msi/Package.h"

namespace zk::msi {

enum class PackagePlatform { Intel, X64 };

// The Template summary's platform: "Intel" (or none) and "x64" (or "AMD64") install here;
// Intel64 and Arm platforms give ERROR_INSTALL_PLATFORM_UNSUPPORTED.
UINT PlatformOf(const std::string& templatePlatform, PackagePlatform& out);

// The standard folder properties (ProgramFilesFolder, System64Folder, ...) as Windows sets them
// for LocalSystem, each ending in a backslash. A 32-bit package sees the 64-bit folders as their
// 32-bit counterparts, as Windows redirects them. `windowsFolder` and `programFiles` are the
// machine's C:\Windows and C:\Program Files.
std::vector<std::pair<std::string, std::string>> StandardFolders(PackagePlatform platform,
                                                                 const std::string& windowsFolder,
                                                                 const std::string& programFiles);

// The long name of a "short|long" name.
std::string LongName(std::string_view name);

// A name that can only ever name one entry inside its folder: no path separator, ":", "..",
// control character or character Windows refuses in a name.
bool IsSafeName(std::string_view name);

// Resolves every directory to its target path (ending in a backslash). A directory whose key is
// a property with a value (a standard folder, or a setting such as INSTALLDIR=...) goes there;
// a root without one goes to ROOTDRIVE; any other directory is its parent's target plus its
// target name ("." adds none). ERROR_INSTALL_FAILURE, with `problem` saying why, for an unsafe
// name, a parent that does not exist, a loop of parents or a property path that is not absolute.
UINT ResolveDirectories(const std::vector<DirectoryRow>& rows,
                        const std::function<std::string(const std::string&)>& property,
                        std::map<std::string, std::string>& targets, std::string& problem);

} // namespace zk::msi
