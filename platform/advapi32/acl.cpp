// Access lists from explicit entries, and explicit entries read back from a list.
#include <cstring>
#include <string>
#include <vector>

#include <aclapi.h>
#include <windows.h>

#include "platform/machine/SecurityLayout.h"
#include "platform/machine/Text.h"

namespace {

using zk::machine::AceView;
using zk::machine::Bytes;

constexpr size_t kLargestList = 0x10000;
constexpr BYTE kInheritanceFlags =
    OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE | NO_PROPAGATE_INHERIT_ACE | INHERIT_ONLY_ACE;

// The SID a trustee names: its own for TRUSTEE_IS_SID, a well-known account's for a name.
DWORD TrusteeSid(const TRUSTEE_W& trustee, Bytes& sid) {
    if (trustee.pMultipleTrustee != nullptr ||
        trustee.MultipleTrusteeOperation != NO_MULTIPLE_TRUSTEE || trustee.ptstrName == nullptr) {
        return ERROR_INVALID_PARAMETER;
    }
    if (trustee.TrusteeForm == TRUSTEE_IS_SID) {
        size_t length = zk::machine::SidLength(trustee.ptstrName, SECURITY_MAX_SID_SIZE);
        if (length == 0) {
            return ERROR_INVALID_SID;
        }
        const BYTE* bytes = reinterpret_cast<const BYTE*>(trustee.ptstrName);
        sid.assign(bytes, bytes + length);
        return ERROR_SUCCESS;
    }
    if (trustee.TrusteeForm == TRUSTEE_IS_NAME) {
        std::u32string wide;
        for (const WCHAR* c = trustee.ptstrName; *c != 0; ++c) {
            wide.push_back(static_cast<char32_t>(*c));
        }
        std::string name = zk::machine::EncodeUtf8(wide);
        // Every process of the machine runs as LocalSystem.
        std::optional<Bytes> found = zk::machine::NamesEqual(name, "CURRENT_USER")
                                         ? std::optional<Bytes>(zk::machine::LocalSystemSid())
                                         : zk::machine::SidFromAccountName(name);
        if (!found) {
            return ERROR_NONE_MAPPED;
        }
        sid = *found;
        return ERROR_SUCCESS;
    }
    return ERROR_INVALID_PARAMETER;
}

// One entry of the list being built; it owns its SID.
struct Entry {
    BYTE type;
    BYTE flags;
    ACCESS_MASK mask;
    Bytes sid;
};

void RemoveExplicitEntriesOf(std::vector<Entry>& entries, const Bytes& sid) {
    std::erase_if(entries, [&sid](const Entry& entry) {
        return !(entry.flags & INHERITED_ACE) && entry.sid == sid;
    });
}

void AddExplicitEntry(std::vector<Entry>& entries, BYTE type, BYTE flags, ACCESS_MASK mask,
                      const Bytes& sid) {
    for (Entry& entry : entries) {
        if (entry.type == type && entry.flags == flags && entry.sid == sid) {
            entry.mask |= mask;
            return;
        }
    }
    entries.push_back({type, flags, mask, sid});
}

} // namespace

extern "C" DWORD WINAPI SetEntriesInAclW(ULONG cCountOfExplicitEntries,
                                         PEXPLICIT_ACCESS_W pListOfExplicitEntries, PACL OldAcl,
                                         PACL* NewAcl) {
    if (NewAcl == nullptr || (cCountOfExplicitEntries != 0 && pListOfExplicitEntries == nullptr)) {
        return ERROR_INVALID_PARAMETER;
    }
    *NewAcl = nullptr;
    std::vector<Entry> entries;
    if (OldAcl != nullptr) {
        if (!zk::machine::AclIsValid(OldAcl, kLargestList)) {
            return ERROR_INVALID_ACL;
        }
        for (const AceView& old : zk::machine::AclEntries(OldAcl)) {
            size_t length = zk::machine::SidLength(old.sid, SECURITY_MAX_SID_SIZE);
            entries.push_back({old.type, old.flags, old.mask, Bytes(old.sid, old.sid + length)});
        }
    }

    for (ULONG i = 0; i < cCountOfExplicitEntries; ++i) {
        const EXPLICIT_ACCESS_W& request = pListOfExplicitEntries[i];
        if (request.grfAccessMode == NOT_USED_ACCESS) {
            continue;
        }
        Bytes sid;
        DWORD error = TrusteeSid(request.Trustee, sid);
        if (error != ERROR_SUCCESS) {
            return error;
        }
        BYTE flags = static_cast<BYTE>(request.grfInheritance & kInheritanceFlags);
        switch (request.grfAccessMode) {
        case GRANT_ACCESS:
            AddExplicitEntry(entries, ACCESS_ALLOWED_ACE_TYPE, flags, request.grfAccessPermissions,
                             sid);
            break;
        case SET_ACCESS:
            RemoveExplicitEntriesOf(entries, sid);
            AddExplicitEntry(entries, ACCESS_ALLOWED_ACE_TYPE, flags, request.grfAccessPermissions,
                             sid);
            break;
        case DENY_ACCESS:
            AddExplicitEntry(entries, ACCESS_DENIED_ACE_TYPE, flags, request.grfAccessPermissions,
                             sid);
            break;
        case REVOKE_ACCESS:
            RemoveExplicitEntriesOf(entries, sid);
            break;
        default:
            // Audit entries belong to a system list, which this layer does not build.
            return ERROR_INVALID_PARAMETER;
        }
    }

    // Windows' canonical order: explicit denials, explicit grants, then inherited entries.
    std::vector<AceView> ordered;
    auto take = [&](bool inherited, BYTE type) {
        for (const Entry& entry : entries) {
            if (bool(entry.flags & INHERITED_ACE) == inherited && entry.type == type) {
                ordered.push_back({entry.type, entry.flags, entry.mask, entry.sid.data()});
            }
        }
    };
    take(false, ACCESS_DENIED_ACE_TYPE);
    take(false, ACCESS_ALLOWED_ACE_TYPE);
    for (const Entry& entry : entries) {
        if ((entry.flags & INHERITED_ACE) ||
            (entry.type != ACCESS_DENIED_ACE_TYPE && entry.type != ACCESS_ALLOWED_ACE_TYPE)) {
            ordered.push_back({entry.type, entry.flags, entry.mask, entry.sid.data()});
        }
    }

    Bytes acl = zk::machine::BuildAcl(ordered);
    if (acl.empty()) {
        return ERROR_INVALID_PARAMETER;
    }
    void* block = LocalAlloc(LMEM_FIXED, acl.size());
    if (block == nullptr) {
        return ERROR_NOT_ENOUGH_MEMORY;
    }
    std::memcpy(block, acl.data(), acl.size());
    *NewAcl = static_cast<PACL>(block);
    return ERROR_SUCCESS;
}

extern "C" DWORD WINAPI GetExplicitEntriesFromAclW(PACL pacl, PULONG pcCountOfExplicitEntries,
                                                   PEXPLICIT_ACCESS_W* pListOfExplicitEntries) {
    if (pcCountOfExplicitEntries == nullptr || pListOfExplicitEntries == nullptr) {
        return ERROR_INVALID_PARAMETER;
    }
    *pcCountOfExplicitEntries = 0;
    *pListOfExplicitEntries = nullptr;
    if (pacl == nullptr) {
        return ERROR_SUCCESS;
    }
    if (!zk::machine::AclIsValid(pacl, kLargestList)) {
        return ERROR_INVALID_ACL;
    }
    std::vector<AceView> explicitEntries;
    size_t sidBytes = 0;
    for (const AceView& entry : zk::machine::AclEntries(pacl)) {
        if (!(entry.flags & INHERITED_ACE) &&
            (entry.type == ACCESS_ALLOWED_ACE_TYPE || entry.type == ACCESS_DENIED_ACE_TYPE)) {
            explicitEntries.push_back(entry);
            sidBytes += zk::machine::SidLength(entry.sid, SECURITY_MAX_SID_SIZE);
        }
    }
    if (explicitEntries.empty()) {
        return ERROR_SUCCESS;
    }

    // One block: the entries, then the SIDs their trustees point to.
    size_t arrayBytes = explicitEntries.size() * sizeof(EXPLICIT_ACCESS_W);
    BYTE* block = static_cast<BYTE*>(LocalAlloc(LPTR, arrayBytes + sidBytes));
    if (block == nullptr) {
        return ERROR_NOT_ENOUGH_MEMORY;
    }
    PEXPLICIT_ACCESS_W list = reinterpret_cast<PEXPLICIT_ACCESS_W>(block);
    BYTE* sidArea = block + arrayBytes;
    for (size_t i = 0; i < explicitEntries.size(); ++i) {
        const AceView& entry = explicitEntries[i];
        size_t length = zk::machine::SidLength(entry.sid, SECURITY_MAX_SID_SIZE);
        std::memcpy(sidArea, entry.sid, length);
        list[i].grfAccessPermissions = entry.mask;
        list[i].grfAccessMode = entry.type == ACCESS_ALLOWED_ACE_TYPE ? GRANT_ACCESS : DENY_ACCESS;
        list[i].grfInheritance = entry.flags & kInheritanceFlags;
        list[i].Trustee.pMultipleTrustee = nullptr;
        list[i].Trustee.MultipleTrusteeOperation = NO_MULTIPLE_TRUSTEE;
        list[i].Trustee.TrusteeForm = TRUSTEE_IS_SID;
        list[i].Trustee.TrusteeType = TRUSTEE_IS_UNKNOWN;
        list[i].Trustee.ptstrName = reinterpret_cast<LPWSTR>(sidArea);
        sidArea += length;
    }
    *pcCountOfExplicitEntries = static_cast<ULONG>(explicitEntries.size());
    *pListOfExplicitEntries = list;
    return ERROR_SUCCESS;
}
