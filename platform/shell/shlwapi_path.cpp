// PathFileExistsA of shlwapi.
#include <sys/stat.h>

#include <shlwapi.h>
#include <windows.h>

#include "platform/machine/Machine.h"

extern "C" BOOL WINAPI PathFileExistsA(LPCSTR pszPath) {
    if (pszPath == nullptr) {
        return FALSE;
    }
    zk::machine::HostPath host;
    DWORD error = zk::machine::MapPath(pszPath, zk::machine::Access::Read, host);
    struct stat info;
    if (error != ERROR_SUCCESS || lstat(host.path.c_str(), &info) != 0) {
        SetLastError(error != ERROR_SUCCESS ? error : ERROR_FILE_NOT_FOUND);
        return FALSE;
    }
    return TRUE;
}
