#include "platform/crypt32/SystemStore.h"

#include "platform/machine/RegistryKeys.h"
#include "platform/machine/RegistryStore.h"

namespace zk::crypt32 {

namespace {
constexpr DWORD kEntryHeader = 12;

void PutDword(std::vector<uint8_t>& out, DWORD value) {
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

DWORD GetDword(const uint8_t* at) {
    return static_cast<DWORD>(at[0]) | static_cast<DWORD>(at[1]) << 8 |
           static_cast<DWORD>(at[2]) << 16 | static_cast<DWORD>(at[3]) << 24;
}

void PutEntry(std::vector<uint8_t>& out, DWORD id, const std::vector<uint8_t>& bytes) {
    PutDword(out, id);
    PutDword(out, 1);
    PutDword(out, static_cast<DWORD>(bytes.size()));
    out.insert(out.end(), bytes.begin(), bytes.end());
}

// The registry key of a store's certificates: the root key and the names below it.
LONG StoreKeyPath(DWORD location, const std::string& name, machine::KeyId& root,
                  std::vector<std::string>& names) {
    if (location == CERT_SYSTEM_STORE_LOCAL_MACHINE)
        root = machine::RegistryStore::kLocalMachine;
    else if (location == CERT_SYSTEM_STORE_CURRENT_USER)
        root = machine::RegistryStore::kCurrentUser;
    else
        return ERROR_INVALID_PARAMETER;
    if (name.empty() || name.find('\\') != std::string::npos)
        return ERROR_INVALID_PARAMETER;
    names = machine::SplitStorePath(machine::kSystemCertificatesKey);
    names.push_back(name);
    names.push_back("Certificates");
    return ERROR_SUCCESS;
}

LONG OpenStoreKey(DWORD location, const std::string& name, bool create,
                  std::shared_ptr<machine::RegistryStore>& registry, machine::KeyId& key) {
    machine::KeyId root = 0;
    std::vector<std::string> names;
    LONG error = StoreKeyPath(location, name, root, names);
    if (error == ERROR_SUCCESS)
        error = machine::MachineRegistry(registry);
    if (error != ERROR_SUCCESS)
        return error;
    if (!create)
        return registry->FindKey(root, names, key);
    bool created = false;
    return registry->CreateKey(root, names, key, created);
}
} // namespace

std::string UpperHex(const std::vector<uint8_t>& bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (uint8_t byte : bytes) {
        out.push_back(digits[byte >> 4]);
        out.push_back(digits[byte & 0x0f]);
    }
    return out;
}

std::vector<uint8_t> SerializeCertificate(const StoredCertificate& certificate) {
    std::vector<uint8_t> out;
    for (const auto& [id, bytes] : certificate.properties)
        if (id != CERT_CERT_PROP_ID)
            PutEntry(out, id, bytes);
    PutEntry(out, CERT_CERT_PROP_ID, certificate.der);
    return out;
}

bool ParseSerializedCertificate(const std::vector<uint8_t>& blob, StoredCertificate& out) {
    out = StoredCertificate{};
    bool haveCertificate = false;
    size_t at = 0;
    while (at < blob.size()) {
        if (blob.size() - at < kEntryHeader)
            return false;
        const DWORD id = GetDword(&blob[at]);
        const DWORD size = GetDword(&blob[at + 8]);
        at += kEntryHeader;
        if (blob.size() - at < size)
            return false;
        std::vector<uint8_t> bytes(blob.begin() + static_cast<long>(at),
                                   blob.begin() + static_cast<long>(at + size));
        at += size;
        if (id == CERT_CERT_PROP_ID) {
            out.der = std::move(bytes);
            haveCertificate = true;
        } else {
            out.properties[id] = std::move(bytes);
        }
    }
    return haveCertificate && !out.der.empty();
}

LONG ReadSystemStore(DWORD location, const std::string& name, bool create,
                     std::vector<StoredCertificate>& out) {
    out.clear();
    std::shared_ptr<machine::RegistryStore> registry;
    machine::KeyId key = 0;
    LONG error = OpenStoreKey(location, name, create, registry, key);
    std::vector<std::string> thumbprints;
    if (error == ERROR_SUCCESS)
        error = registry->ListSubkeys(key, thumbprints);
    if (error != ERROR_SUCCESS)
        return error;
    for (const std::string& thumbprint : thumbprints) {
        machine::KeyId entry = 0;
        machine::RegValue blob;
        StoredCertificate certificate;
        if (registry->FindKey(key, {thumbprint}, entry) == ERROR_SUCCESS &&
            registry->GetValue(entry, "Blob", blob) == ERROR_SUCCESS &&
            ParseSerializedCertificate(blob.data, certificate))
            out.push_back(std::move(certificate));
    }
    return ERROR_SUCCESS;
}

LONG WriteSystemStoreCertificate(DWORD location, const std::string& name,
                                 const std::vector<uint8_t>& sha1,
                                 const StoredCertificate& certificate) {
    std::shared_ptr<machine::RegistryStore> registry;
    machine::KeyId key = 0;
    LONG error = OpenStoreKey(location, name, true, registry, key);
    machine::KeyId entry = 0;
    bool created = false;
    if (error == ERROR_SUCCESS)
        error = registry->CreateKey(key, {UpperHex(sha1)}, entry, created);
    if (error == ERROR_SUCCESS)
        error = registry->SetValue(entry, "Blob", REG_BINARY, SerializeCertificate(certificate));
    return error;
}

LONG DeleteSystemStoreCertificate(DWORD location, const std::string& name,
                                  const std::vector<uint8_t>& sha1) {
    std::shared_ptr<machine::RegistryStore> registry;
    machine::KeyId key = 0;
    LONG error = OpenStoreKey(location, name, false, registry, key);
    machine::KeyId entry = 0;
    if (error == ERROR_SUCCESS)
        error = registry->FindKey(key, {UpperHex(sha1)}, entry);
    if (error == ERROR_SUCCESS)
        error = registry->DeleteTree(entry, true);
    return error;
}

} // namespace zk::crypt32
