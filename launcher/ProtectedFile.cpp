// A new file with the two-entry access list, opened without sharing.
#include "launcher/ProtectedFiles.h"

#include "launcher/SecurityAttributes.h"
#include "launcher/log/LauncherLog.h"

HANDLE CreateFileWithACL(const char* path, DWORD desiredAccess, DWORD* status) {
    HANDLE file = INVALID_HANDLE_VALUE;
    SecAttr* secAttr = _NewSecAttr(desiredAccess);
    if (secAttr == nullptr) {
        LogWrite(GetLauncherLog(), ERROR,
                 "ERROR: CreateFileWithACL : Failed to allocate security attr for file %s\n", path);
        *status = ERROR_OUTOFMEMORY;
        return INVALID_HANDLE_VALUE;
    }

    const DWORD result = _GetSecAttr(secAttr);
    if (result != ERROR_SUCCESS) {
        LogWrite(GetLauncherLog(), ERROR,
                 "ERROR: CreateFileWithACL : Failed to create security attr for file %s\n", path);
        *status = result;
    } else {
        // CREATE_NEW: callers delete an old file first, so an existing one is an error.
        file = CreateFileA(path, desiredAccess, 0, &secAttr->attributes, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) {
            LogWrite(GetLauncherLog(), ERROR,
                     "ERROR: CreateFileWithACL : Failed to open file. Path: %s, Error: %u\n", path,
                     GetLastError());
            *status = ERROR_OPEN_FAILED;
        } else {
            *status = ERROR_SUCCESS;
        }
    }

    _FreeSecAttr(secAttr);
    return file;
}
