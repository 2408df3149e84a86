// SIDs: allocation, release, comparison.
#include <cstring>

#include <windows.h>

#include "platform/machine/SecurityLayout.h"

namespace {

constexpr BYTE kMaxInitializedSubAuthorities = 8;
// Callers hand SIDs without a size; a well-formed one is never longer than this.
constexpr size_t kLargestSid = SECURITY_MAX_SID_SIZE;

} // namespace

extern "C" BOOL WINAPI AllocateAndInitializeSid(PSID_IDENTIFIER_AUTHORITY pIdentifierAuthority,
                                                BYTE nSubAuthorityCount, DWORD nSubAuthority0,
                                                DWORD nSubAuthority1, DWORD nSubAuthority2,
                                                DWORD nSubAuthority3, DWORD nSubAuthority4,
                                                DWORD nSubAuthority5, DWORD nSubAuthority6,
                                                DWORD nSubAuthority7, PSID* pSid) {
    if (pIdentifierAuthority == nullptr || pSid == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (nSubAuthorityCount == 0 || nSubAuthorityCount > kMaxInitializedSubAuthorities) {
        SetLastError(ERROR_INVALID_SID);
        return FALSE;
    }
    const DWORD subAuthorities[kMaxInitializedSubAuthorities] = {
        nSubAuthority0, nSubAuthority1, nSubAuthority2, nSubAuthority3,
        nSubAuthority4, nSubAuthority5, nSubAuthority6, nSubAuthority7};
    size_t length = 8 + 4u * nSubAuthorityCount;
    BYTE* sid = static_cast<BYTE*>(LocalAlloc(LPTR, length));
    if (sid == nullptr) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
    sid[0] = SID_REVISION;
    sid[1] = nSubAuthorityCount;
    std::memcpy(sid + 2, pIdentifierAuthority->Value, 6);
    std::memcpy(sid + 8, subAuthorities, 4u * nSubAuthorityCount);
    *pSid = sid;
    return TRUE;
}

extern "C" PVOID WINAPI FreeSid(PSID pSid) {
    return LocalFree(pSid);
}

extern "C" BOOL WINAPI IsValidSid(PSID pSid) {
    return zk::machine::SidLength(pSid, kLargestSid) != 0;
}

extern "C" DWORD WINAPI GetLengthSid(PSID pSid) {
    return static_cast<DWORD>(zk::machine::SidLength(pSid, kLargestSid));
}

extern "C" BOOL WINAPI EqualSid(PSID pSid1, PSID pSid2) {
    if (!IsValidSid(pSid1) || !IsValidSid(pSid2)) {
        SetLastError(ERROR_INVALID_SID);
        return FALSE;
    }
    SetLastError(ERROR_SUCCESS);
    return zk::machine::SidsEqual(pSid1, pSid2);
}
