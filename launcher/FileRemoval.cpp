// Deleting one file with its logging, and removing a directory tree without leaving it.
#include "launcher/ProtectedFiles.h"

#include <cstring>

#include "launcher/BoundedText.h"
#include "launcher/log/LauncherLog.h"

namespace {

bool IsDotEntry(const char* name) {
    return std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0;
}

// path + separator + name, or false when it would not fit MAX_PATH.
bool JoinPath(char (&out)[MAX_PATH], const char* path, const char* separator, const char* name) {
    out[0] = '\0';
    return AppendBounded(out, MAX_PATH, path) == 0 &&
           AppendBounded(out, MAX_PATH, separator) == 0 && AppendBounded(out, MAX_PATH, name) == 0;
}

// A link or junction goes as a link; it is never entered, so nothing it points to is touched.
void RemoveLink(const char* path, DWORD attributes) {
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
        RemoveDirectoryA(path);
    } else {
        DeleteFileA(path);
    }
}

} // namespace

DWORD DeleteFileUtil(const char* path) {
    if (path == nullptr) {
        return ERROR_INVALID_PARAMETER;
    }
    if (DeleteFileA(path)) {
        return ERROR_SUCCESS;
    }
    const DWORD error = GetLastError();
    if (error == ERROR_ACCESS_DENIED) {
        LogWrite(GetLauncherLog(), ERROR,
                 "ERROR: DeleteFileUtil : File deletion failed for '%s' , error %d\n", path, error);
    } else {
        LogWrite(GetLauncherLog(), DEBUG,
                 "DEBUG: DeleteFileUtil : File deletion failed for '%s' , error %d\n", path, error);
    }
    return error;
}

bool RemoveDirectoryTree(const char* path) {
    if (path == nullptr || path[0] == '\0') {
        return false;
    }
    // The tree's own root may be a link as well; then only the link goes.
    const DWORD rootAttributes = GetFileAttributesA(path);
    if (rootAttributes != INVALID_FILE_ATTRIBUTES &&
        (rootAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        RemoveLink(path, rootAttributes);
        return GetFileAttributesA(path) == INVALID_FILE_ATTRIBUTES;
    }

    char pattern[MAX_PATH];
    if (!JoinPath(pattern, path, "\\", "*")) {
        return false; // the tree cannot be listed, so nothing in it is touched
    }
    WIN32_FIND_DATAA entry;
    HANDLE search = FindFirstFileA(pattern, &entry);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            char child[MAX_PATH];
            // An entry whose full path does not fit cannot be named; it stays, and so does the
            // directory.
            if (IsDotEntry(entry.cFileName) || !JoinPath(child, path, "\\", entry.cFileName)) {
                continue;
            }
            if (entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
                RemoveLink(child, entry.dwFileAttributes);
            } else if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                RemoveDirectoryTree(child);
            } else {
                DeleteFileA(child);
            }
        } while (FindNextFileA(search, &entry));
        FindClose(search);
    }

    if (RemoveDirectoryA(path)) {
        return true;
    }
    return GetLastError() == ERROR_PATH_NOT_FOUND;
}
