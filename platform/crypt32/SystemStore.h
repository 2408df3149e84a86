// System certificate stores in the machine's registry, in Windows' serialized form: each
// certificate is a key named by its SHA-1 thumbprint (upper-case hex) under
// ...\SystemCertificates\<store>\Certificates, whose value Blob is a list of properties
// (property id, the number 1, byte count, bytes), the certificate's DER among them as
// CERT_CERT_PROP_ID.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <wincrypt.h>

namespace zk::crypt32 {

struct StoredCertificate {
    std::vector<uint8_t> der;
    std::map<DWORD, std::vector<uint8_t>> properties; // every property but the certificate
};

std::vector<uint8_t> SerializeCertificate(const StoredCertificate& certificate);
// False for a blob that is cut short, holds a malformed entry or no certificate.
bool ParseSerializedCertificate(const std::vector<uint8_t>& blob, StoredCertificate& out);

// `location` is CERT_SYSTEM_STORE_LOCAL_MACHINE or CERT_SYSTEM_STORE_CURRENT_USER. Entries whose
// blob cannot be read are skipped, as Windows skips them. With `create`, a missing store is made
// (empty); otherwise it gives ERROR_FILE_NOT_FOUND.
LONG ReadSystemStore(DWORD location, const std::string& name, bool create,
                     std::vector<StoredCertificate>& out);
LONG WriteSystemStoreCertificate(DWORD location, const std::string& name,
                                 const std::vector<uint8_t>& sha1,
                                 const StoredCertificate& certificate);
LONG DeleteSystemStoreCertificate(DWORD location, const std::string& name,
                                  const std::vector<uint8_t>& sha1);

std::string UpperHex(const std::vector<uint8_t>& bytes);

} // namespace zk::crypt32
