#include "platform/machine/SecurityLayout.h"

#include <cstring>

namespace zk::machine {

namespace {

constexpr size_t kSidHeader = 8;
constexpr size_t kAceHeaderAndMask = 8;

template <typename T> T ReadAt(const BYTE* data) {
    T value;
    std::memcpy(&value, data, sizeof value);
    return value;
}

template <typename T> void WriteAt(BYTE* data, T value) {
    std::memcpy(data, &value, sizeof value);
}

struct WellKnownAccount {
    const Bytes& (*sid)();
    const char* name;
    const char* shortName;
};

const WellKnownAccount kAccounts[] = {
    {LocalSystemSid, "NT AUTHORITY\\SYSTEM", "SYSTEM"},
    {AdministratorsSid, "BUILTIN\\Administrators", "Administrators"},
    {UsersSid, "BUILTIN\\Users", "Users"},
    {EveryoneSid, "Everyone", "Everyone"},
    {AuthenticatedUsersSid, "NT AUTHORITY\\Authenticated Users", "Authenticated Users"},
};

bool IsBasicAceType(BYTE type) {
    return type == ACCESS_ALLOWED_ACE_TYPE || type == ACCESS_DENIED_ACE_TYPE ||
           type == SYSTEM_AUDIT_ACE_TYPE;
}

// An ACL at `offset` inside a self-relative block, or null when absent or malformed.
bool AclAtOffset(const BYTE* data, size_t size, DWORD offset, const ACL*& out) {
    out = nullptr;
    if (offset == 0) {
        return true;
    }
    if (offset < sizeof(SECURITY_DESCRIPTOR_RELATIVE) || offset >= size) {
        return false;
    }
    const ACL* acl = reinterpret_cast<const ACL*>(data + offset);
    if (!AclIsValid(acl, size - offset)) {
        return false;
    }
    out = acl;
    return true;
}

bool SidAtOffset(const BYTE* data, size_t size, DWORD offset, const BYTE*& out) {
    out = nullptr;
    if (offset == 0) {
        return true;
    }
    if (offset < sizeof(SECURITY_DESCRIPTOR_RELATIVE) || offset >= size ||
        SidLength(data + offset, size - offset) == 0) {
        return false;
    }
    out = data + offset;
    return true;
}

// Caller-supplied parts carry no size of their own; a SID or list is taken at its word.
constexpr size_t kUnbounded = 0x10000;

} // namespace

size_t SidLength(const void* sid, size_t available) {
    if (sid == nullptr || available < kSidHeader) {
        return 0;
    }
    const BYTE* bytes = static_cast<const BYTE*>(sid);
    if (bytes[0] != SID_REVISION || bytes[1] > SID_MAX_SUB_AUTHORITIES) {
        return 0;
    }
    size_t length = kSidHeader + 4u * bytes[1];
    return length <= available ? length : 0;
}

bool SidsEqual(const void* a, const void* b) {
    size_t lengthA = SidLength(a, kUnbounded);
    size_t lengthB = SidLength(b, kUnbounded);
    return lengthA != 0 && lengthA == lengthB && std::memcmp(a, b, lengthA) == 0;
}

std::string SidToString(const void* sid) {
    size_t length = SidLength(sid, kUnbounded);
    if (length == 0) {
        return {};
    }
    const BYTE* bytes = static_cast<const BYTE*>(sid);
    ULONGLONG authority = 0;
    for (int i = 0; i < 6; ++i) {
        authority = (authority << 8) | bytes[2 + i];
    }
    std::string text = "S-1-" + std::to_string(authority);
    for (BYTE i = 0; i < bytes[1]; ++i) {
        text += "-" + std::to_string(ReadAt<DWORD>(bytes + kSidHeader + 4u * i));
    }
    return text;
}

Bytes MakeSid(ULONGLONG authority, std::initializer_list<DWORD> subAuthorities) {
    Bytes sid(kSidHeader + 4 * subAuthorities.size());
    sid[0] = SID_REVISION;
    sid[1] = static_cast<BYTE>(subAuthorities.size());
    for (int i = 0; i < 6; ++i) {
        sid[2 + i] = static_cast<BYTE>(authority >> (8 * (5 - i)));
    }
    size_t offset = kSidHeader;
    for (DWORD rid : subAuthorities) {
        WriteAt<DWORD>(sid.data() + offset, rid);
        offset += 4;
    }
    return sid;
}

const Bytes& LocalSystemSid() {
    static const Bytes sid = MakeSid(5, {SECURITY_LOCAL_SYSTEM_RID});
    return sid;
}

const Bytes& AdministratorsSid() {
    static const Bytes sid = MakeSid(5, {SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS});
    return sid;
}

const Bytes& UsersSid() {
    static const Bytes sid = MakeSid(5, {SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_USERS});
    return sid;
}

const Bytes& EveryoneSid() {
    static const Bytes sid = MakeSid(1, {SECURITY_WORLD_RID});
    return sid;
}

const Bytes& AuthenticatedUsersSid() {
    static const Bytes sid = MakeSid(5, {SECURITY_AUTHENTICATED_USER_RID});
    return sid;
}

std::string SidAccountName(const void* sid) {
    for (const WellKnownAccount& account : kAccounts) {
        if (SidsEqual(sid, account.sid().data())) {
            return account.name;
        }
    }
    return SidToString(sid);
}

std::optional<Bytes> SidFromAccountName(std::string_view name) {
    auto equalIgnoringCase = [](std::string_view a, std::string_view b) {
        if (a.size() != b.size()) {
            return false;
        }
        for (size_t i = 0; i < a.size(); ++i) {
            auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; };
            if (lower(a[i]) != lower(b[i])) {
                return false;
            }
        }
        return true;
    };
    for (const WellKnownAccount& account : kAccounts) {
        if (equalIgnoringCase(name, account.name) || equalIgnoringCase(name, account.shortName)) {
            return account.sid();
        }
    }
    return std::nullopt;
}

bool AclIsValid(const ACL* acl, size_t available) {
    if (acl == nullptr || available < sizeof(ACL)) {
        return false;
    }
    const BYTE* bytes = reinterpret_cast<const BYTE*>(acl);
    BYTE revision = bytes[0];
    WORD size = ReadAt<WORD>(bytes + 2);
    WORD count = ReadAt<WORD>(bytes + 4);
    if ((revision != ACL_REVISION && revision != ACL_REVISION_DS) || size < sizeof(ACL) ||
        size > available) {
        return false;
    }
    size_t offset = sizeof(ACL);
    for (WORD i = 0; i < count; ++i) {
        if (size - offset < sizeof(ACE_HEADER)) {
            return false;
        }
        BYTE type = bytes[offset];
        WORD aceSize = ReadAt<WORD>(bytes + offset + 2);
        if (!IsBasicAceType(type) || aceSize < kAceHeaderAndMask || aceSize > size - offset ||
            aceSize % 4 != 0) {
            return false;
        }
        size_t sidLength =
            SidLength(bytes + offset + kAceHeaderAndMask, aceSize - kAceHeaderAndMask);
        if (sidLength == 0) {
            return false;
        }
        offset += aceSize;
    }
    return true;
}

std::vector<AceView> AclEntries(const ACL* acl) {
    std::vector<AceView> entries;
    const BYTE* bytes = reinterpret_cast<const BYTE*>(acl);
    WORD count = ReadAt<WORD>(bytes + 4);
    size_t offset = sizeof(ACL);
    for (WORD i = 0; i < count; ++i) {
        AceView entry;
        entry.type = bytes[offset];
        entry.flags = bytes[offset + 1];
        entry.mask = ReadAt<ACCESS_MASK>(bytes + offset + 4);
        entry.sid = bytes + offset + kAceHeaderAndMask;
        entries.push_back(entry);
        offset += ReadAt<WORD>(bytes + offset + 2);
    }
    return entries;
}

Bytes BuildAcl(const std::vector<AceView>& entries) {
    size_t size = sizeof(ACL);
    for (const AceView& entry : entries) {
        size += kAceHeaderAndMask + SidLength(entry.sid, kUnbounded);
    }
    if (size > 0xFFFC || entries.size() > 0xFFFF) {
        return {};
    }
    Bytes acl(size, 0);
    acl[0] = ACL_REVISION;
    WriteAt<WORD>(acl.data() + 2, static_cast<WORD>(size));
    WriteAt<WORD>(acl.data() + 4, static_cast<WORD>(entries.size()));
    size_t offset = sizeof(ACL);
    for (const AceView& entry : entries) {
        size_t sidLength = SidLength(entry.sid, kUnbounded);
        acl[offset] = entry.type;
        acl[offset + 1] = entry.flags;
        WriteAt<WORD>(acl.data() + offset + 2, static_cast<WORD>(kAceHeaderAndMask + sidLength));
        WriteAt<ACCESS_MASK>(acl.data() + offset + 4, entry.mask);
        std::memcpy(acl.data() + offset + kAceHeaderAndMask, entry.sid, sidLength);
        offset += kAceHeaderAndMask + sidLength;
    }
    return acl;
}

bool ParseSelfRelative(const BYTE* data, size_t size, DescriptorView& out) {
    if (data == nullptr || size < sizeof(SECURITY_DESCRIPTOR_RELATIVE)) {
        return false;
    }
    SECURITY_DESCRIPTOR_RELATIVE header;
    std::memcpy(&header, data, sizeof header);
    if (header.Revision != SECURITY_DESCRIPTOR_REVISION || !(header.Control & SE_SELF_RELATIVE)) {
        return false;
    }
    DescriptorView view;
    view.control = header.Control;
    if (!SidAtOffset(data, size, header.Owner, view.owner) ||
        !SidAtOffset(data, size, header.Group, view.group) ||
        !AclAtOffset(data, size, header.Sacl, view.sacl) ||
        !AclAtOffset(data, size, header.Dacl, view.dacl)) {
        return false;
    }
    if (!(view.control & SE_SACL_PRESENT)) {
        view.sacl = nullptr;
    }
    if (!(view.control & SE_DACL_PRESENT)) {
        view.dacl = nullptr;
    }
    out = view;
    return true;
}

bool ViewDescriptor(const void* descriptor, DescriptorView& out) {
    if (descriptor == nullptr) {
        return false;
    }
    const BYTE* bytes = static_cast<const BYTE*>(descriptor);
    if (bytes[0] != SECURITY_DESCRIPTOR_REVISION) {
        return false;
    }
    WORD control = ReadAt<WORD>(bytes + 2);
    if (control & SE_SELF_RELATIVE) {
        return ParseSelfRelative(bytes, kUnbounded, out);
    }
    const SECURITY_DESCRIPTOR* absolute = static_cast<const SECURITY_DESCRIPTOR*>(descriptor);
    DescriptorView view;
    view.control = control;
    view.owner = static_cast<const BYTE*>(absolute->Owner);
    view.group = static_cast<const BYTE*>(absolute->Group);
    view.sacl = (control & SE_SACL_PRESENT) ? absolute->Sacl : nullptr;
    view.dacl = (control & SE_DACL_PRESENT) ? absolute->Dacl : nullptr;
    if ((view.owner && !SidLength(view.owner, kUnbounded)) ||
        (view.group && !SidLength(view.group, kUnbounded)) ||
        (view.sacl && !AclIsValid(view.sacl, kUnbounded)) ||
        (view.dacl && !AclIsValid(view.dacl, kUnbounded))) {
        return false;
    }
    out = view;
    return true;
}

Bytes ToSelfRelative(const DescriptorView& view) {
    Bytes block(sizeof(SECURITY_DESCRIPTOR_RELATIVE), 0);
    SECURITY_DESCRIPTOR_RELATIVE header = {};
    header.Revision = SECURITY_DESCRIPTOR_REVISION;
    header.Control = static_cast<WORD>(view.control | SE_SELF_RELATIVE);
    auto append = [&block](const void* part, size_t length) {
        DWORD offset = static_cast<DWORD>(block.size());
        const BYTE* bytes = static_cast<const BYTE*>(part);
        block.insert(block.end(), bytes, bytes + length);
        return offset;
    };
    auto aclSize = [](const ACL* acl) {
        return ReadAt<WORD>(reinterpret_cast<const BYTE*>(acl) + 2);
    };
    if (view.sacl) {
        header.Sacl = append(view.sacl, aclSize(view.sacl));
    }
    if (view.dacl) {
        header.Dacl = append(view.dacl, aclSize(view.dacl));
    }
    if (view.owner) {
        header.Owner = append(view.owner, SidLength(view.owner, kUnbounded));
    }
    if (view.group) {
        header.Group = append(view.group, SidLength(view.group, kUnbounded));
    }
    std::memcpy(block.data(), &header, sizeof header);
    return block;
}

} // namespace zk::machine
