// ReadFile, WriteFile and GetFileSizeEx on file handles.
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

#include <windows.h>

#include "platform/kernel32/FileObjects.h"

namespace {

using zk::kernel32::FileObject;

BOOL Fail(DWORD error) {
    SetLastError(error);
    return FALSE;
}

off_t OverlappedOffset(const OVERLAPPED* overlapped) {
    return static_cast<off_t>((static_cast<ULONGLONG>(overlapped->OffsetHigh) << 32) |
                              overlapped->Offset);
}

} // namespace

extern "C" BOOL WINAPI ReadFile(HANDLE hFile, LPVOID lpBuffer, DWORD nNumberOfBytesToRead,
                                LPDWORD lpNumberOfBytesRead, LPOVERLAPPED lpOverlapped) {
    if (lpNumberOfBytesRead != nullptr) {
        *lpNumberOfBytesRead = 0;
    }
    std::shared_ptr<FileObject> file = zk::kernel32::HandleObject<FileObject>(hFile);
    if (!file) {
        return FALSE;
    }
    if (!(file->access() & FILE_READ_DATA)) {
        return Fail(ERROR_ACCESS_DENIED);
    }
    if (lpBuffer == nullptr && nNumberOfBytesToRead != 0) {
        return Fail(ERROR_INVALID_PARAMETER);
    }
    if (lpOverlapped != nullptr &&
        lseek(file->fd(), OverlappedOffset(lpOverlapped), SEEK_SET) < 0) {
        return Fail(ERROR_INVALID_PARAMETER);
    }
    DWORD done = 0;
    BYTE* buffer = static_cast<BYTE*>(lpBuffer);
    while (done < nNumberOfBytesToRead) {
        ssize_t count = read(file->fd(), buffer + done, nNumberOfBytesToRead - done);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count < 0) {
            return Fail(zk::kernel32::ErrorFromErrno(errno));
        }
        if (count == 0) {
            break; // the end of the file: success with what was read
        }
        done += static_cast<DWORD>(count);
    }
    if (lpNumberOfBytesRead != nullptr) {
        *lpNumberOfBytesRead = done;
    }
    return TRUE;
}

extern "C" BOOL WINAPI WriteFile(HANDLE hFile, LPCVOID lpBuffer, DWORD nNumberOfBytesToWrite,
                                 LPDWORD lpNumberOfBytesWritten, LPOVERLAPPED lpOverlapped) {
    if (lpNumberOfBytesWritten != nullptr) {
        *lpNumberOfBytesWritten = 0;
    }
    std::shared_ptr<FileObject> file = zk::kernel32::HandleObject<FileObject>(hFile);
    if (!file) {
        return FALSE;
    }
    const bool appendOnly =
        (file->access() & FILE_APPEND_DATA) && !(file->access() & FILE_WRITE_DATA);
    if (!(file->access() & (FILE_WRITE_DATA | FILE_APPEND_DATA))) {
        return Fail(ERROR_ACCESS_DENIED);
    }
    if (lpBuffer == nullptr && nNumberOfBytesToWrite != 0) {
        return Fail(ERROR_INVALID_PARAMETER);
    }
    off_t position = 0;
    if (appendOnly) {
        position = lseek(file->fd(), 0, SEEK_END);
    } else if (lpOverlapped != nullptr) {
        position = lseek(file->fd(), OverlappedOffset(lpOverlapped), SEEK_SET);
    }
    if (position < 0) {
        return Fail(ERROR_INVALID_PARAMETER);
    }
    DWORD done = 0;
    const BYTE* buffer = static_cast<const BYTE*>(lpBuffer);
    while (done < nNumberOfBytesToWrite) {
        ssize_t count = write(file->fd(), buffer + done, nNumberOfBytesToWrite - done);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            DWORD error = count < 0 ? zk::kernel32::ErrorFromErrno(errno) : ERROR_DISK_FULL;
            if (lpNumberOfBytesWritten != nullptr) {
                *lpNumberOfBytesWritten = done;
            }
            return Fail(error);
        }
        done += static_cast<DWORD>(count);
    }
    if (lpNumberOfBytesWritten != nullptr) {
        *lpNumberOfBytesWritten = done;
    }
    return TRUE;
}

extern "C" BOOL WINAPI GetFileSizeEx(HANDLE hFile, PLARGE_INTEGER lpFileSize) {
    std::shared_ptr<FileObject> file = zk::kernel32::HandleObject<FileObject>(hFile);
    if (!file) {
        return FALSE;
    }
    if (lpFileSize == nullptr) {
        return Fail(ERROR_INVALID_PARAMETER);
    }
    struct stat info;
    if (fstat(file->fd(), &info) != 0) {
        return Fail(zk::kernel32::ErrorFromErrno(errno));
    }
    lpFileSize->QuadPart = info.st_size;
    return TRUE;
}
