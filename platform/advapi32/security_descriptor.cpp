// Absolute security descriptors: initialisation and the discretionary access list.
#include <cstring>

#include <windows.h>

#include "platform/machine/SecurityLayout.h"

extern "C" BOOL WINAPI InitializeSecurityDescriptor(PSECURITY_DESCRIPTOR pSecurityDescriptor,
                                                    DWORD dwRevision) {
    if (pSecurityDescriptor == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (dwRevision != SECURITY_DESCRIPTOR_REVISION) {
        SetLastError(ERROR_UNKNOWN_REVISION);
        return FALSE;
    }
    std::memset(pSecurityDescriptor, 0, sizeof(SECURITY_DESCRIPTOR));
    static_cast<PISECURITY_DESCRIPTOR>(pSecurityDescriptor)->Revision =
        SECURITY_DESCRIPTOR_REVISION;
    return TRUE;
}

extern "C" BOOL WINAPI SetSecurityDescriptorDacl(PSECURITY_DESCRIPTOR pSecurityDescriptor,
                                                 BOOL bDaclPresent, PACL pDacl,
                                                 BOOL bDaclDefaulted) {
    if (pSecurityDescriptor == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    PISECURITY_DESCRIPTOR descriptor = static_cast<PISECURITY_DESCRIPTOR>(pSecurityDescriptor);
    if (descriptor->Revision != SECURITY_DESCRIPTOR_REVISION) {
        SetLastError(ERROR_UNKNOWN_REVISION);
        return FALSE;
    }
    if (descriptor->Control & SE_SELF_RELATIVE) {
        SetLastError(ERROR_INVALID_SECURITY_DESCR);
        return FALSE;
    }
    WORD control = descriptor->Control & static_cast<WORD>(~(SE_DACL_PRESENT | SE_DACL_DEFAULTED));
    if (bDaclPresent) {
        control |= SE_DACL_PRESENT;
        if (bDaclDefaulted) {
            control |= SE_DACL_DEFAULTED;
        }
        descriptor->Dacl = pDacl;
    } else {
        descriptor->Dacl = nullptr;
    }
    descriptor->Control = control;
    return TRUE;
}

extern "C" BOOL WINAPI GetSecurityDescriptorDacl(PSECURITY_DESCRIPTOR pSecurityDescriptor,
                                                 LPBOOL lpbDaclPresent, PACL* pDacl,
                                                 LPBOOL lpbDaclDefaulted) {
    zk::machine::DescriptorView view;
    if (lpbDaclPresent == nullptr || pDacl == nullptr || lpbDaclDefaulted == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (!zk::machine::ViewDescriptor(pSecurityDescriptor, view)) {
        SetLastError(ERROR_INVALID_SECURITY_DESCR);
        return FALSE;
    }
    *lpbDaclPresent = (view.control & SE_DACL_PRESENT) ? TRUE : FALSE;
    *lpbDaclDefaulted = (view.control & SE_DACL_DEFAULTED) ? TRUE : FALSE;
    *pDacl = const_cast<PACL>(view.dacl);
    return TRUE;
}

extern "C" BOOL WINAPI IsValidSecurityDescriptor(PSECURITY_DESCRIPTOR pSecurityDescriptor) {
    zk::machine::DescriptorView view;
    if (!zk::machine::ViewDescriptor(pSecurityDescriptor, view)) {
        SetLastError(ERROR_INVALID_SECURITY_DESCR);
        return FALSE;
    }
    return TRUE;
}
