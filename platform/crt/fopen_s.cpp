// fopen_s of the Microsoft C runtime, on the machine's paths.
#include <cerrno>
#include <stdio.h>
#include <string>

#include <windows.h>

#include "platform/machine/Machine.h"

namespace {
// The C runtime's mode grammar: r, w or a, then at most one +, and the Microsoft flags. Returns
// the mode for the C library ("" when the mode is not valid) and whether the open writes.
std::string HostMode(const char* mode, bool& writes) {
    std::string host;
    if (mode[0] != 'r' && mode[0] != 'w' && mode[0] != 'a')
        return "";
    host.push_back(mode[0]);
    writes = mode[0] != 'r';
    bool plus = false, translation = false, exclusive = false;
    for (const char* c = mode + 1; *c != '\0'; ++c) {
        switch (*c) {
        case '+':
            if (plus)
                return "";
            plus = writes = true;
            break;
        case 't':
        case 'b':
            if (translation)
                return "";
            translation = true;
            break;
        case 'x':
            if (mode[0] != 'w' || exclusive)
                return "";
            exclusive = true;
            break;
        case 'c': // commit, no commit, caching and temporary hints change nothing here
        case 'n':
        case 'N':
        case 'S':
        case 'R':
        case 'T':
        case 'D':
            break;
        case ',': // an encoding (", ccs=UTF-8") ends the flags
            return host + (plus ? "+" : "") + (exclusive ? "x" : "");
        case ' ':
            break;
        default:
            return "";
        }
    }
    return host + (plus ? "+" : "") + (exclusive ? "x" : "");
}

int ErrnoFromWin32(DWORD error) {
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_BAD_NETPATH:
    case ERROR_INVALID_DRIVE:
        return ENOENT;
    case ERROR_ACCESS_DENIED:
        return EACCES;
    default:
        return EINVAL;
    }
}
} // namespace

extern "C" errno_t fopen_s(FILE** pFile, const char* filename, const char* mode) {
    if (pFile == nullptr || filename == nullptr || mode == nullptr)
        return EINVAL;
    *pFile = nullptr;
    bool writes = false;
    std::string hostMode = HostMode(mode, writes);
    if (hostMode.empty())
        return EINVAL;
    zk::machine::HostPath host;
    DWORD error = zk::machine::MapPath(
        filename, writes ? zk::machine::Access::Write : zk::machine::Access::Read, host);
    if (error != ERROR_SUCCESS)
        return ErrnoFromWin32(error);
    // A folder cannot be opened as a stream on Windows.
    std::error_code ec;
    if (std::filesystem::is_directory(host.path, ec))
        return EACCES;
    FILE* file = fopen(host.path.c_str(), hostMode.c_str());
    if (file == nullptr)
        return errno != 0 ? errno : EINVAL;
    *pFile = file;
    return 0;
}
