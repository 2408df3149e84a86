// The protected download directory and the files in it: each carries an access list that grants
// only Administrators and LocalSystem, and nothing leaves the directory when it is removed.
#pragma once

#include <windows.h>

// "%temp%\ZkLauncher" once InitDownloadDir has run; empty before.
extern char downloadDir[MAX_PATH];

// Creates `path` with the two-entry access list; an existing directory is accepted unchanged.
DWORD CreateDirWithACL(const char* path);

// Empties or creates the download directory and fills downloadDir.
DWORD InitDownloadDir();

// Creates the new file `path` (it must not exist) with the two-entry access list, opened with
// `desiredAccess` and no sharing. status receives 0, 14, the access list's error or 110.
HANDLE CreateFileWithACL(const char* path, DWORD desiredAccess, DWORD* status);

// Deletes `path`; a failure is logged (at ERROR when access is denied, else at DEBUG) and
// returned.
DWORD DeleteFileUtil(const char* path);

// Removes `path` and everything below it without ever following a link out of it. False when
// anything stayed.
bool RemoveDirectoryTree(const char* path);

// A wide copy of an ANSI string, allocated with malloc (the caller frees it), or null.
WCHAR* AnsiToWide(const char* text);
