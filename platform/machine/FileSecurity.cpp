#include "platform/machine/FileSecurity.h"

#include <cerrno>
#include <sys/stat.h>
#include <sys/xattr.h>

namespace zk::machine {

namespace {

constexpr const char* kSecurityAttribute = "user.zk.security";
constexpr size_t kMaxStoredDescriptor = 0x10000;

Bytes BuildDefaultDescriptor() {
    const ACCESS_MASK readExecute = FILE_GENERIC_READ | FILE_GENERIC_EXECUTE;
    Bytes dacl = BuildAcl({
        {ACCESS_ALLOWED_ACE_TYPE, INHERITED_ACE, FILE_ALL_ACCESS, LocalSystemSid().data()},
        {ACCESS_ALLOWED_ACE_TYPE, INHERITED_ACE, FILE_ALL_ACCESS, AdministratorsSid().data()},
        {ACCESS_ALLOWED_ACE_TYPE, INHERITED_ACE, readExecute, UsersSid().data()},
    });
    DescriptorView view;
    view.control = SE_DACL_PRESENT | SE_DACL_AUTO_INHERITED;
    view.owner = AdministratorsSid().data();
    view.group = LocalSystemSid().data();
    view.dacl = reinterpret_cast<const ACL*>(dacl.data());
    return ToSelfRelative(view);
}

} // namespace

bool ProcessTokenHasSid(const void* sid) {
    return SidsEqual(sid, LocalSystemSid().data()) || SidsEqual(sid, AdministratorsSid().data()) ||
           SidsEqual(sid, EveryoneSid().data()) || SidsEqual(sid, AuthenticatedUsersSid().data());
}

ACCESS_MASK MapGenericFileRights(ACCESS_MASK mask) {
    ACCESS_MASK mapped = mask & ~(GENERIC_READ | GENERIC_WRITE | GENERIC_EXECUTE | GENERIC_ALL);
    if (mask & GENERIC_READ) {
        mapped |= FILE_GENERIC_READ;
    }
    if (mask & GENERIC_WRITE) {
        mapped |= FILE_GENERIC_WRITE;
    }
    if (mask & GENERIC_EXECUTE) {
        mapped |= FILE_GENERIC_EXECUTE;
    }
    if (mask & GENERIC_ALL) {
        mapped |= FILE_ALL_ACCESS;
    }
    return mapped;
}

const Bytes& DefaultFileDescriptor() {
    static const Bytes descriptor = BuildDefaultDescriptor();
    return descriptor;
}

DWORD PrepareDescriptor(const SECURITY_ATTRIBUTES* attributes, std::optional<Bytes>& out) {
    out.reset();
    if (attributes == nullptr || attributes->lpSecurityDescriptor == nullptr) {
        return ERROR_SUCCESS;
    }
    DescriptorView view;
    if (!ViewDescriptor(attributes->lpSecurityDescriptor, view)) {
        return ERROR_INVALID_SECURITY_DESCR;
    }
    // Windows fills a missing owner and group from the creator's token, and maps generic rights
    // when it assigns a descriptor to an object.
    if (view.owner == nullptr) {
        view.owner = AdministratorsSid().data();
    }
    if (view.group == nullptr) {
        view.group = LocalSystemSid().data();
    }
    Bytes mappedDacl;
    if (view.dacl != nullptr) {
        std::vector<AceView> entries = AclEntries(view.dacl);
        for (AceView& entry : entries) {
            if (!(entry.flags & INHERIT_ONLY_ACE)) {
                entry.mask = MapGenericFileRights(entry.mask);
            }
        }
        mappedDacl = BuildAcl(entries);
        if (mappedDacl.empty()) {
            return ERROR_INVALID_SECURITY_DESCR;
        }
        view.dacl = reinterpret_cast<const ACL*>(mappedDacl.data());
    }
    view.control &= static_cast<WORD>(~SE_SELF_RELATIVE);
    out = ToSelfRelative(view);
    return ERROR_SUCCESS;
}

DWORD StoreDescriptor(int fd, const Bytes& descriptor) {
    if (fsetxattr(fd, kSecurityAttribute, descriptor.data(), descriptor.size(), 0) != 0) {
        return errno == ENOTSUP ? ERROR_NOT_SUPPORTED : ERROR_ACCESS_DENIED;
    }
    return ERROR_SUCCESS;
}

DWORD LoadDescriptor(const std::filesystem::path& host, Bytes& out) {
    struct stat info;
    if (lstat(host.c_str(), &info) != 0) {
        return errno == ENOENT ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND;
    }
    out = DefaultFileDescriptor();
    if (S_ISLNK(info.st_mode)) {
        return ERROR_SUCCESS;
    }
    Bytes stored(kMaxStoredDescriptor);
    ssize_t size = lgetxattr(host.c_str(), kSecurityAttribute, stored.data(), stored.size());
    if (size < 0) {
        // No descriptor stored (or no extended attributes here): the default applies.
        return ERROR_SUCCESS;
    }
    DescriptorView view;
    if (!ParseSelfRelative(stored.data(), static_cast<size_t>(size), view)) {
        // A damaged descriptor admits nobody rather than everybody.
        out.clear();
        return ERROR_INVALID_SECURITY_DESCR;
    }
    stored.resize(static_cast<size_t>(size));
    out = std::move(stored);
    return ERROR_SUCCESS;
}

DWORD CheckAccess(const Bytes& descriptor, ACCESS_MASK desired) {
    DescriptorView view;
    if (!ParseSelfRelative(descriptor.data(), descriptor.size(), view)) {
        return ERROR_ACCESS_DENIED;
    }
    ACCESS_MASK remaining = MapGenericFileRights(desired) & ~MAXIMUM_ALLOWED;
    if (view.owner != nullptr && ProcessTokenHasSid(view.owner)) {
        remaining &= ~(READ_CONTROL | WRITE_DAC);
    }
    // Without a list (or with a null one) everything is granted.
    if (!(view.control & SE_DACL_PRESENT) || view.dacl == nullptr) {
        return ERROR_SUCCESS;
    }
    for (const AceView& entry : AclEntries(view.dacl)) {
        if (remaining == 0) {
            break;
        }
        if ((entry.flags & INHERIT_ONLY_ACE) || !ProcessTokenHasSid(entry.sid)) {
            continue;
        }
        ACCESS_MASK mask = MapGenericFileRights(entry.mask);
        if (entry.type == ACCESS_DENIED_ACE_TYPE && (mask & remaining)) {
            return ERROR_ACCESS_DENIED;
        }
        if (entry.type == ACCESS_ALLOWED_ACE_TYPE) {
            remaining &= ~mask;
        }
    }
    return remaining == 0 ? ERROR_SUCCESS : ERROR_ACCESS_DENIED;
}

DWORD CheckPathAccess(const std::filesystem::path& host, ACCESS_MASK desired) {
    Bytes descriptor;
    DWORD error = LoadDescriptor(host, descriptor);
    if (error == ERROR_INVALID_SECURITY_DESCR) {
        return ERROR_ACCESS_DENIED;
    }
    if (error != ERROR_SUCCESS) {
        return error;
    }
    return CheckAccess(descriptor, desired);
}

} // namespace zk::machine
