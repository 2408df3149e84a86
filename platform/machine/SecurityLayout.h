// Windows' binary forms of SIDs, access lists and security descriptors: checked reading, building
// the self-relative form that files store, and the well-known SIDs of the simulated machine.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include <windows.h>

namespace zk::machine {

using Bytes = std::vector<BYTE>;

// The length of the well-formed SID at `sid` when it fits into `available` bytes, else 0.
size_t SidLength(const void* sid, size_t available);
bool SidsEqual(const void* a, const void* b);
// "S-1-5-32-544" for a well-formed SID.
std::string SidToString(const void* sid);
Bytes MakeSid(ULONGLONG authority, std::initializer_list<DWORD> subAuthorities);

const Bytes& LocalSystemSid();        // S-1-5-18
const Bytes& AdministratorsSid();     // S-1-5-32-544
const Bytes& UsersSid();              // S-1-5-32-545
const Bytes& EveryoneSid();           // S-1-1-0
const Bytes& AuthenticatedUsersSid(); // S-1-5-11

// The account name icacls shows for a SID ("BUILTIN\Administrators"), or its S-1-... text.
std::string SidAccountName(const void* sid);
// The SID of an account name as icacls or SetEntriesInAcl's TRUSTEE_IS_NAME take them.
std::optional<Bytes> SidFromAccountName(std::string_view name);

struct AceView {
    BYTE type;
    BYTE flags;
    ACCESS_MASK mask;
    const BYTE* sid;
};

// True when the list's header, size and every entry (each with a well-formed SID of the basic
// allowed, denied and audit types) lie inside `available` bytes.
bool AclIsValid(const ACL* acl, size_t available);
// The entries of a valid list.
std::vector<AceView> AclEntries(const ACL* acl);
// A list of the given entries (whose SIDs must stay valid until it is built).
Bytes BuildAcl(const std::vector<AceView>& entries);

// What a descriptor says, in either form.
struct DescriptorView {
    WORD control = 0;
    const BYTE* owner = nullptr;
    const BYTE* group = nullptr;
    const ACL* sacl = nullptr;
    const ACL* dacl = nullptr;
};

// Reads a self-relative descriptor of `size` bytes, every offset and part checked.
bool ParseSelfRelative(const BYTE* data, size_t size, DescriptorView& out);
// Reads a descriptor handed in by a caller (absolute or self-relative); false when it is not
// well-formed.
bool ViewDescriptor(const void* descriptor, DescriptorView& out);
// The self-relative form of a descriptor.
Bytes ToSelfRelative(const DescriptorView& view);

} // namespace zk::machine
