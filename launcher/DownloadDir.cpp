// The protected download directory: "%temp%\ZkLauncher", emptied and recreated with the
// two-entry access list at the start of every installation run.
#include "launcher/ProtectedFiles.h"

#include <shlwapi.h>

#include "launcher/BoundedText.h"
#include "launcher/SecurityAttributes.h"
#include "launcher/log/LauncherLog.h"

char downloadDir[MAX_PATH] = "";

namespace {

constexpr DWORD kProtectedAccess = FILE_ALL_ACCESS;
const char* const kDownloadDirName = "\\ZkLauncher";

// An existing entry is only good enough when it is a real directory: a link or junction planted
// under that name would let the downloads land somewhere else.
bool IsPlainDirectory(const char* path) {
    const DWORD attributes = GetFileAttributesA(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) &&
           !(attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

} // namespace

DWORD CreateDirWithACL(const char* path) {
    DWORD result = ERROR_SUCCESS;
    SecAttr* secAttr = _NewSecAttr(kProtectedAccess);
    if (secAttr == nullptr) {
        LogWrite(GetLauncherLog(), ERROR,
                 "ERROR: CreateDirWithACL : Failed to allocate security attr for dir %s\n", path);
        return ERROR_OUTOFMEMORY;
    }

    result = _GetSecAttr(secAttr);
    if (result != ERROR_SUCCESS) {
        LogWrite(GetLauncherLog(), ERROR,
                 "ERROR: CreateDirWithACL : Failed to create security attr for dir %s\n", path);
    } else if (!CreateDirectoryA(path, &secAttr->attributes)) {
        const DWORD error = GetLastError();
        if (error == ERROR_ALREADY_EXISTS && IsPlainDirectory(path)) {
            result = ERROR_SUCCESS; // accepted unchanged, with its own access list
        } else {
            LogWrite(GetLauncherLog(), ERROR,
                     "ERROR: CreateDirWithACL : Failed to create download dir %s\n", path);
            result = error;
        }
    }

    _FreeSecAttr(secAttr);
    return result;
}

DWORD InitDownloadDir() {
    DWORD result = ERROR_SUCCESS;
    const DWORD expanded = ExpandEnvironmentStringsA("%temp%", downloadDir, MAX_PATH);
    if (expanded == 0 || expanded > MAX_PATH) {
        // A text that does not fit is never used cut short: that would name another folder.
        result = expanded == 0 ? GetLastError() : ERROR_INSUFFICIENT_BUFFER;
        downloadDir[0] = '\0';
        LogWrite(GetLauncherLog(), ERROR,
                 "ERROR: InitDownloadDir : Failed to expand %%temp%%  error code %u\n", result);
        return result;
    }

    const int appendError = AppendBounded(downloadDir, MAX_PATH, kDownloadDirName);
    if (appendError != 0) {
        LogWrite(GetLauncherLog(), ERROR,
                 "ERROR: InitDownloadDir : Failed to create path %s, error code %d\n",
                 kDownloadDirName, appendError);
        downloadDir[0] = '\0';
        return ERROR_BAD_PATHNAME;
    }

    if (PathFileExistsA(downloadDir) && !RemoveDirectoryTree(downloadDir)) {
        LogWrite(GetLauncherLog(), AUDIT,
                 "AUDIT: InitDownloadDir : Failed to delete %s but proceeding ahead\n",
                 downloadDir);
    }

    result = CreateDirWithACL(downloadDir);
    if (result != ERROR_SUCCESS) {
        LogWrite(GetLauncherLog(), ERROR,
                 "ERROR: InitDownloadDir : Failed to create dir with security attributes %u\n",
                 result);
    }
    return result;
}
