// The explicit access entries of a path as GetNamedSecurityInfoA and GetExplicitEntriesFromAclW
// read them back, and Windows' well-known SIDs to compare them with.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include <windows.h>

namespace zktest {

struct AccessEntry {
    std::vector<BYTE> sid;
    DWORD mask;
    DWORD mode; // ACCESS_MODE
    DWORD inheritance;
    bool operator==(const AccessEntry&) const = default;
};
std::ostream& operator<<(std::ostream& out, const AccessEntry& entry);

// Fails the test (and gives what was read) when the entries cannot be read.
std::vector<AccessEntry> ReadExplicitEntries(const std::string& windowsPath);

// Written out byte by byte: revision 1, sub-authority count, big-endian authority 5 (NT), then
// little-endian sub-authorities.
std::vector<BYTE> SystemSid();         // S-1-5-18
std::vector<BYTE> AdministratorsSid(); // S-1-5-32-544
std::vector<BYTE> UsersSid();          // S-1-5-32-545

} // namespace zktest
