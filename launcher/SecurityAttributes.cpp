// The two-entry access list for Administrators and LocalSystem and the descriptor holding it.
#include "launcher/SecurityAttributes.h"

#include <cstdlib>

#include "launcher/log/LauncherLog.h"

namespace {

constexpr uint32_t kEntryCount = 2;

void FillEntry(EXPLICIT_ACCESS_W& entry, PSID trustee, DWORD accessMask) {
    entry.grfAccessPermissions = accessMask;
    entry.grfAccessMode = SET_ACCESS;
    entry.grfInheritance = NO_INHERITANCE;
    entry.Trustee.TrusteeForm = TRUSTEE_IS_SID;
    entry.Trustee.TrusteeType = TRUSTEE_IS_GROUP;
    entry.Trustee.ptstrName = static_cast<LPWSTR>(trustee);
}

} // namespace

SecAttr* _NewSecAttr(DWORD accessMask) {
    SecAttr* secAttr = static_cast<SecAttr*>(std::malloc(sizeof(SecAttr)));
    if (secAttr == nullptr) {
        LogWrite(GetLauncherLog(), ERROR,
                 "ERROR: _NewSecAttr : Failed to allocate security attribute.\n");
        return nullptr;
    }
    secAttr->entryCount = kEntryCount;
    secAttr->systemSid = nullptr;
    secAttr->adminsSid = nullptr;
    secAttr->acl = nullptr;
    secAttr->securityDescriptor = nullptr;
    secAttr->attributes = {};
    secAttr->explicitAccess =
        static_cast<EXPLICIT_ACCESS_W*>(std::calloc(kEntryCount, sizeof(EXPLICIT_ACCESS_W)));
    if (secAttr->explicitAccess == nullptr) {
        LogWrite(GetLauncherLog(), ERROR,
                 "ERROR: _NewSecAttr : Failed to allocate explicit access.\n");
        std::free(secAttr);
        return nullptr;
    }
    secAttr->ntAuthority = SID_IDENTIFIER_AUTHORITY{SECURITY_NT_AUTHORITY};
    secAttr->accessMask = accessMask;
    return secAttr;
}

DWORD _GetSecAttr(SecAttr* secAttr) {
    DWORD status = ERROR_SUCCESS;
    if (secAttr == nullptr || secAttr->entryCount != kEntryCount) {
        LogWrite(GetLauncherLog(), ERROR,
                 "ERROR: _GetSecAttr : Failed to create security attributes.\n");
        status = ERROR_INVALID_PARAMETER;
        goto exit;
    }

    if (!AllocateAndInitializeSid(&secAttr->ntAuthority, 2, SECURITY_BUILTIN_DOMAIN_RID,
                                  DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0, 0, &secAttr->adminsSid)) {
        status = GetLastError();
        LogWrite(GetLauncherLog(), ERROR,
                 "ERROR: _GetSecAttr : AllocateAndInitializeSid Error %u\n", status);
        goto exit;
    }
    FillEntry(secAttr->explicitAccess[0], secAttr->adminsSid, secAttr->accessMask);

    if (!AllocateAndInitializeSid(&secAttr->ntAuthority, 1, SECURITY_LOCAL_SYSTEM_RID, 0, 0, 0, 0,
                                  0, 0, 0, &secAttr->systemSid)) {
        status = GetLastError();
        LogWrite(GetLauncherLog(), ERROR,
                 "ERROR: _GetSecAttr : AllocateAndInitializeSid Error %u\n", status);
        goto exit;
    }
    FillEntry(secAttr->explicitAccess[1], secAttr->systemSid, secAttr->accessMask);

    status = SetEntriesInAclW(kEntryCount, secAttr->explicitAccess, nullptr, &secAttr->acl);
    if (status != ERROR_SUCCESS) {
        LogWrite(GetLauncherLog(), ERROR, "ERROR: _GetSecAttr : SetEntriesInAcl Error %u\n",
                 status);
        goto exit;
    }

    secAttr->securityDescriptor = LocalAlloc(LPTR, SECURITY_DESCRIPTOR_MIN_LENGTH);
    if (secAttr->securityDescriptor == nullptr) {
        status = GetLastError();
        LogWrite(GetLauncherLog(), ERROR, "ERROR: _GetSecAttr : LocalAlloc Error %u\n", status);
        goto exit;
    }

    if (!InitializeSecurityDescriptor(secAttr->securityDescriptor, SECURITY_DESCRIPTOR_REVISION)) {
        status = GetLastError();
        LogWrite(GetLauncherLog(), ERROR,
                 "ERROR: _GetSecAttr : InitializeSecurityDescriptor Error %u\n", status);
        goto exit;
    }

    if (!SetSecurityDescriptorDacl(secAttr->securityDescriptor, TRUE, secAttr->acl, FALSE)) {
        status = GetLastError();
        LogWrite(GetLauncherLog(), ERROR,
                 "ERROR: _GetSecAttr : SetSecurityDescriptorDacl Error %u\n", status);
        goto exit;
    }

    secAttr->attributes.nLength = sizeof(SECURITY_ATTRIBUTES);
    secAttr->attributes.lpSecurityDescriptor = secAttr->securityDescriptor;
    secAttr->attributes.bInheritHandle = FALSE;

exit:
    return status;
}

void _FreeSecAttr(SecAttr* secAttr) {
    if (secAttr == nullptr) {
        return;
    }
    if (secAttr->adminsSid != nullptr) {
        FreeSid(secAttr->adminsSid);
    }
    if (secAttr->systemSid != nullptr) {
        FreeSid(secAttr->systemSid);
    }
    if (secAttr->acl != nullptr) {
        LocalFree(secAttr->acl);
    }
    if (secAttr->securityDescriptor != nullptr) {
        LocalFree(secAttr->securityDescriptor);
    }
    std::free(secAttr->explicitAccess);
    std::free(secAttr);
}
