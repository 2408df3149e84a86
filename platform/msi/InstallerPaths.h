// Windows paths of the installer's work onto the machine's drives.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include <windows.h>

namespace zk::msi {

// Where Windows Installer keeps its cached packages and its rollback data.
constexpr const char* kInstallerCacheFolder = "C:\\Windows\\Installer";
constexpr const char* kRollbackFolder = "C:\\Config.Msi";

// The host path of a Windows path (a trailing backslash is ignored): 0 or the mapping's error.
DWORD HostPath(const std::string& windowsPath, bool forWriting, std::filesystem::path& out);

// "C:\a\b\" -> "C:\a\b"; a drive's root keeps its backslash.
std::string WithoutTrailingBackslash(std::string path);

// The folder part of a Windows path ("C:\a\b.msi" -> "C:\a\"), with its backslash.
std::string WindowsParent(const std::string& windowsPath);

// Makes every missing folder of `windowsFolder`, outermost first, appending each one it made to
// `created`. 0, or the error of the folder that could not be made.
DWORD MakeFolders(const std::string& windowsFolder, std::vector<std::string>& created);

// Eight random hexadecimal digits, for names of cached packages and rollback data.
std::string RandomHexName();

} // namespace zk::msi
