// The security of a named file or directory.
#include <cstring>

#include <aclapi.h>
#include <windows.h>

#include "platform/machine/FileSecurity.h"
#include "platform/machine/Machine.h"

extern "C" DWORD WINAPI GetNamedSecurityInfoA(LPCSTR pObjectName, SE_OBJECT_TYPE ObjectType,
                                              SECURITY_INFORMATION SecurityInfo, PSID* ppsidOwner,
                                              PSID* ppsidGroup, PACL* ppDacl, PACL* ppSacl,
                                              PSECURITY_DESCRIPTOR* ppSecurityDescriptor) {
    // The parts handed back point into the descriptor, so the caller must take that too.
    if (pObjectName == nullptr || ObjectType != SE_FILE_OBJECT || ppSecurityDescriptor == nullptr) {
        return ERROR_INVALID_PARAMETER;
    }
    if (SecurityInfo & SACL_SECURITY_INFORMATION) {
        // Reading audit lists needs SeSecurityPrivilege enabled, which no process here does.
        return ERROR_PRIVILEGE_NOT_HELD;
    }

    zk::machine::HostPath host;
    DWORD error = zk::machine::MapPath(pObjectName, zk::machine::Access::Read, host);
    if (error != ERROR_SUCCESS) {
        return error;
    }
    zk::machine::Bytes stored;
    error = zk::machine::LoadDescriptor(host.path, stored);
    if (error == ERROR_INVALID_SECURITY_DESCR) {
        return ERROR_ACCESS_DENIED;
    }
    if (error != ERROR_SUCCESS) {
        return error;
    }
    error = zk::machine::CheckAccess(stored, READ_CONTROL);
    if (error != ERROR_SUCCESS) {
        return error;
    }

    zk::machine::DescriptorView full;
    zk::machine::ParseSelfRelative(stored.data(), stored.size(), full);
    zk::machine::DescriptorView asked;
    if (SecurityInfo & OWNER_SECURITY_INFORMATION) {
        asked.owner = full.owner;
    }
    if (SecurityInfo & GROUP_SECURITY_INFORMATION) {
        asked.group = full.group;
    }
    if (SecurityInfo & DACL_SECURITY_INFORMATION) {
        asked.dacl = full.dacl;
        asked.control |= full.control & (SE_DACL_PRESENT | SE_DACL_DEFAULTED | SE_DACL_PROTECTED |
                                         SE_DACL_AUTO_INHERITED);
    }
    zk::machine::Bytes result = zk::machine::ToSelfRelative(asked);

    BYTE* block = static_cast<BYTE*>(LocalAlloc(LMEM_FIXED, result.size()));
    if (block == nullptr) {
        return ERROR_NOT_ENOUGH_MEMORY;
    }
    std::memcpy(block, result.data(), result.size());
    zk::machine::DescriptorView view;
    zk::machine::ParseSelfRelative(block, result.size(), view);
    if (ppsidOwner) {
        *ppsidOwner = const_cast<BYTE*>(view.owner);
    }
    if (ppsidGroup) {
        *ppsidGroup = const_cast<BYTE*>(view.group);
    }
    if (ppDacl) {
        *ppDacl = const_cast<PACL>(view.dacl);
    }
    if (ppSacl) {
        *ppSacl = nullptr;
    }
    *ppSecurityDescriptor = block;
    return ERROR_SUCCESS;
}
