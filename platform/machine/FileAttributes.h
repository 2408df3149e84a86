// The Windows attributes of files and directories. The host has no place for READONLY, HIDDEN,
// SYSTEM or ARCHIVE, so they live in an extended attribute; DIRECTORY and REPARSE_POINT come
// from what the host entry is.
#pragma once

#include <filesystem>

#include <windows.h>

namespace zk::machine {

// The bits SetFileAttributesA keeps.
constexpr DWORD kSettableFileAttributes =
    FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
    FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

struct EntryAttributes {
    DWORD attributes = 0;
    DWORD reparseTag = 0; // IO_REPARSE_TAG_SYMLINK for a link, else 0
    bool isLink = false;
};

// What `host` is, without following a final link. ERROR_FILE_NOT_FOUND when it does not exist.
DWORD ReadEntryAttributes(const std::filesystem::path& host, EntryAttributes& out);

// Stores the settable bits (FILE_ATTRIBUTE_NORMAL alone clears them) on an open entry.
DWORD StoreAttributes(int fd, DWORD attributes);

} // namespace zk::machine
