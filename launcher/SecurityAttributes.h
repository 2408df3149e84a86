// The security attributes behind the protected directory and files: two SIDs, the access list
// made from two explicit entries, and the descriptor that CreateDirectoryA and CreateFileA take.
#pragma once

#include <cstdint>

#include <windows.h>
#include <aclapi.h>

struct SecAttr {
    PSID systemSid;                          // S-1-5-18, FreeSid
    PSID adminsSid;                          // S-1-5-32-544, FreeSid
    PACL acl;                                // LocalFree
    PSECURITY_DESCRIPTOR securityDescriptor; // absolute, 40 bytes, LocalFree
    EXPLICIT_ACCESS_W* explicitAccess;       // two entries, free
    uint32_t entryCount;                     // always 2
    SECURITY_ATTRIBUTES attributes;          // valid once _GetSecAttr succeeded
    SID_IDENTIFIER_AUTHORITY ntAuthority;    // SECURITY_NT_AUTHORITY
    uint32_t accessMask;                     // granted to both trustees
};

// A new record for `accessMask`, or null (logged).
SecAttr* _NewSecAttr(DWORD accessMask);

// Builds the SIDs, entries, list and descriptor. On failure the parts already built stay for
// _FreeSecAttr.
DWORD _GetSecAttr(SecAttr* secAttr);

// Releases every part that is there, then the record. Null is ignored.
void _FreeSecAttr(SecAttr* secAttr);
