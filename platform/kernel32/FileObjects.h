// What file and search handles hold, and the helpers the file functions share.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include <windows.h>

#include "platform/kernel32/HandleTable.h"

namespace zk::kernel32 {

// An open file. The descriptor carries the handle's share-mode locks, so closing it ends them.
class FileObject : public KernelObject {
public:
    FileObject(int fd, ACCESS_MASK access, std::filesystem::path host, bool deleteOnClose);
    ~FileObject() override;

    int fd() const { return fd_; }
    ACCESS_MASK access() const { return access_; }

private:
    int fd_;
    ACCESS_MASK access_;
    std::filesystem::path host_;
    bool deleteOnClose_;
};

// A directory search: the entries matched when it began, handed out one by one.
class FindObject : public KernelObject {
public:
    std::vector<WIN32_FIND_DATAA> entries;
    size_t next = 0;
};

// The Windows error for a failed host call on a file (errno).
DWORD ErrorFromErrno(int error);

// The path of drive C:'s root folder on the host.
std::filesystem::path DriveCRoot();

// True when `host` is inside drive C: once every link on the way is followed.
bool ResolvesInsideDriveC(const std::filesystem::path& host);

// 0 when the process may delete `host`: DELETE on the entry itself or FILE_DELETE_CHILD on the
// folder holding it, as Windows grants it.
DWORD CheckDeleteAccess(const std::filesystem::path& host);

// A wide Windows string in the ANSI code page (UTF-8).
std::string WideToAnsi(LPCWSTR text);

} // namespace zk::kernel32
