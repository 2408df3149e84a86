// The objects behind certificate contexts and certificate stores.
//
// A certificate context is a CertContextObject: the CERT_CONTEXT the caller sees comes first, so a
// PCCERT_CONTEXT is the object's address. Its decoded form (CertificateData: the DER bytes and the
// CERT_INFO with everything it points to, in one block, and the OpenSSL object beside them) is
// shared by every context made from the same bytes. A context always belongs to a store; one
// made on its own lives in a store of its own, as on Windows.
//
// Reference counts: a store counts its open handles and every context reference handed out from
// it; it is destroyed, with its contexts, when both are gone. One process-wide lock guards the
// counts, the stores' lists and the contexts' properties.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <type_traits>
#include <vector>

#include <openssl/x509.h>

#include <errhandlingapi.h>
#include <wincrypt.h>

namespace zk::crypt32 {

struct CertificateData {
    ~CertificateData();

    X509* x509 = nullptr;
    // The encoded bytes, the CERT_INFO and the data it points to.
    std::unique_ptr<uint8_t[]> block;
    BYTE* encoded = nullptr;
    DWORD encodedSize = 0;
    CERT_INFO* info = nullptr;
};

// Decodes one DER certificate. Null with the last error set (CRYPT_E_ASN1_BADTAG for bytes that
// are not a certificate) on failure.
std::shared_ptr<const CertificateData> DecodeCertificate(const BYTE* der, DWORD size);

struct CertStore;

struct CertContextObject {
    CERT_CONTEXT context; // first: what PCCERT_CONTEXT points to
    CertStore* store;
    long references; // references handed out to callers
    bool inStore;    // false once deleted from its store
    std::shared_ptr<const CertificateData>* data;
    std::map<DWORD, std::vector<uint8_t>>* properties; // properties set or read from a store
};
static_assert(std::is_standard_layout_v<CertContextObject>, "PCCERT_CONTEXT is its address");

enum class StoreKind { Memory, System };

struct CertStore {
    StoreKind kind = StoreKind::Memory;
    std::string systemName; // ROOT, CA, ...; system stores only
    DWORD location = 0;     // CERT_SYSTEM_STORE_LOCAL_MACHINE or _CURRENT_USER
    bool readOnly = false;
    long openHandles = 0;
    long contextReferences = 0; // references handed out to callers, over all its contexts
    std::vector<CertContextObject*> contexts; // in the store, in the order they were added
    std::vector<CertContextObject*> detached; // deleted from the store, still referenced
};

std::mutex& StoreLock();

// A live context or store, or null (the caller sets its error).
CertContextObject* FindContext(PCCERT_CONTEXT context);
CertStore* FindStore(HCERTSTORE store);

// Under StoreLock(): a new store with one open handle, or one without handles (for a context made
// on its own).
CertStore* NewStore(StoreKind kind, long openHandles);
// Under StoreLock(): a new context for `data` at the end of `store`'s list, without references.
CertContextObject* AddContext(CertStore* store, std::shared_ptr<const CertificateData> data);
// Under StoreLock(): one more reference to `object` for a caller.
PCCERT_CONTEXT Reference(CertContextObject* object);
// Under StoreLock(): gives back one reference; destroys the store when nothing holds it.
void Release(CertContextObject* object);
void ReleaseStoreHandle(CertStore* store);

// The SHA-1 hash of a certificate's encoded bytes.
std::vector<uint8_t> Sha1Of(const CertificateData& data);

// Sets the last error and returns `result`.
template <typename Result, typename Code> Result FailWith(Result result, Code code) {
    SetLastError(static_cast<DWORD>(code));
    return result;
}

} // namespace zk::crypt32
