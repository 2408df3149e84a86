// FindFirstFileA, FindNextFileA and FindClose. A link is reported as what it is (a reparse
// point, with FILE_ATTRIBUTE_DIRECTORY when it leads to a folder) and never followed.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>

#include <windows.h>

#include "platform/kernel32/FileObjects.h"
#include "platform/machine/FileAttributes.h"
#include "platform/machine/FileSecurity.h"
#include "platform/machine/Machine.h"
#include "platform/machine/Text.h"

namespace {

using zk::kernel32::FindObject;

// 100-nanosecond intervals between 1601-01-01 and 1970-01-01.
constexpr ULONGLONG kUnixEpochAsFileTime = 116444736000000000ULL;

FILETIME ToFileTime(const struct timespec& time) {
    ULONGLONG ticks = kUnixEpochAsFileTime + static_cast<ULONGLONG>(time.tv_sec) * 10000000ULL +
                      static_cast<ULONGLONG>(time.tv_nsec) / 100;
    return {static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
}

std::u32string Decode(std::string_view text) {
    std::u32string decoded;
    zk::machine::DecodeUtf8(text, decoded, false);
    return decoded;
}

// Windows wildcards: '*' any run of characters, '?' any one character.
bool Matches(std::u32string_view pattern, std::u32string_view name) {
    size_t p = 0, n = 0, starAt = std::u32string_view::npos, resumeAt = 0;
    while (n < name.size()) {
        if (p < pattern.size() && (pattern[p] == U'?' || pattern[p] == name[n])) {
            ++p;
            ++n;
        } else if (p < pattern.size() && pattern[p] == U'*') {
            starAt = p++;
            resumeAt = n;
        } else if (starAt != std::u32string_view::npos) {
            p = starAt + 1;
            n = ++resumeAt;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == U'*') {
        ++p;
    }
    return p == pattern.size();
}

bool FillEntry(const std::filesystem::path& host, const std::string& name, WIN32_FIND_DATAA& out) {
    if (name.size() >= sizeof out.cFileName) {
        return false; // a name that does not fit the record cannot be reported
    }
    zk::machine::EntryAttributes entry;
    struct stat info;
    if (zk::machine::ReadEntryAttributes(host, entry) != ERROR_SUCCESS ||
        lstat(host.c_str(), &info) != 0) {
        return false;
    }
    std::memset(&out, 0, sizeof out);
    out.dwFileAttributes = entry.attributes;
    out.dwReserved0 = entry.reparseTag;
    out.ftCreationTime = ToFileTime(info.st_ctim);
    out.ftLastAccessTime = ToFileTime(info.st_atim);
    out.ftLastWriteTime = ToFileTime(info.st_mtim);
    if (S_ISREG(info.st_mode)) {
        ULONGLONG size = static_cast<ULONGLONG>(info.st_size);
        out.nFileSizeHigh = static_cast<DWORD>(size >> 32);
        out.nFileSizeLow = static_cast<DWORD>(size);
    }
    std::memcpy(out.cFileName, name.data(), name.size());
    return true;
}

HANDLE Fail(DWORD error) {
    SetLastError(error);
    return INVALID_HANDLE_VALUE;
}

bool IsFindObject(const zk::kernel32::KernelObject& object) {
    return dynamic_cast<const FindObject*>(&object) != nullptr;
}

} // namespace

extern "C" HANDLE WINAPI FindFirstFileA(LPCSTR lpFileName, LPWIN32_FIND_DATAA lpFindFileData) {
    if (lpFileName == nullptr || lpFindFileData == nullptr) {
        return Fail(ERROR_INVALID_PARAMETER);
    }
    std::string path = lpFileName;
    size_t separator = path.find_last_of("\\/");
    std::string folder =
        separator == std::string::npos ? std::string() : path.substr(0, separator + 1);
    std::string pattern = separator == std::string::npos ? path : path.substr(separator + 1);
    if (pattern.empty()) {
        return Fail(ERROR_FILE_NOT_FOUND);
    }
    if (folder.empty() && path.size() >= 2 && path[1] == ':') {
        folder = path.substr(0, 2);
        pattern = path.substr(2);
    }

    zk::machine::HostPath host;
    DWORD error =
        zk::machine::MapPath(folder.empty() ? "." : folder, zk::machine::Access::Read, host);
    if (error != ERROR_SUCCESS) {
        return Fail(error);
    }
    struct stat info;
    if (stat(host.path.c_str(), &info) != 0) {
        return Fail(ERROR_PATH_NOT_FOUND);
    }
    if (!S_ISDIR(info.st_mode)) {
        return Fail(ERROR_DIRECTORY);
    }
    error = zk::machine::CheckPathAccess(host.path, FILE_LIST_DIRECTORY);
    if (error != ERROR_SUCCESS) {
        return Fail(error);
    }

    // "*.*" is Windows' old spelling of "everything".
    if (pattern == "*.*") {
        pattern = "*";
    }
    auto fold = [&host](const std::string& text) {
        return Decode(host.caseSensitive ? text : zk::machine::FoldName(text));
    };
    std::u32string wanted = fold(pattern);

    auto search = std::make_shared<FindObject>();
    const bool atDriveRoot = host.path == zk::kernel32::DriveCRoot() || host.path == "/";
    if (!atDriveRoot) {
        for (const char* dots : {".", ".."}) {
            WIN32_FIND_DATAA entry;
            if (Matches(wanted, Decode(dots)) && FillEntry(host.path / dots, dots, entry)) {
                search->entries.push_back(entry);
            }
        }
    }
    DIR* directory = opendir(host.path.c_str());
    if (directory == nullptr) {
        return Fail(zk::kernel32::ErrorFromErrno(errno));
    }
    std::vector<WIN32_FIND_DATAA> found;
    while (struct dirent* item = readdir(directory)) {
        std::string name = item->d_name;
        if (name == "." || name == ".." || !Matches(wanted, fold(name))) {
            continue;
        }
        WIN32_FIND_DATAA entry;
        if (FillEntry(host.path / name, name, entry)) {
            found.push_back(entry);
        }
    }
    closedir(directory);
    // NTFS hands entries out in the order of their upper-case names.
    std::sort(found.begin(), found.end(), [](const WIN32_FIND_DATAA& a, const WIN32_FIND_DATAA& b) {
        return zk::machine::FoldName(a.cFileName) < zk::machine::FoldName(b.cFileName);
    });
    search->entries.insert(search->entries.end(), found.begin(), found.end());
    if (search->entries.empty()) {
        return Fail(ERROR_FILE_NOT_FOUND);
    }

    *lpFindFileData = search->entries[0];
    search->next = 1;
    return zk::kernel32::AddHandle(std::move(search));
}

extern "C" BOOL WINAPI FindNextFileA(HANDLE hFindFile, LPWIN32_FIND_DATAA lpFindFileData) {
    std::shared_ptr<FindObject> search = zk::kernel32::HandleObject<FindObject>(hFindFile);
    if (!search) {
        return FALSE;
    }
    if (lpFindFileData == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (search->next >= search->entries.size()) {
        SetLastError(ERROR_NO_MORE_FILES);
        return FALSE;
    }
    *lpFindFileData = search->entries[search->next++];
    return TRUE;
}

extern "C" BOOL WINAPI FindClose(HANDLE hFindFile) {
    if (!zk::kernel32::RemoveHandle(hFindFile, IsFindObject)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;
}
