// Certificate stores: memory stores in the process, system stores read from and written through
// to the machine's registry.
#include <algorithm>
#include <cstring>

#include "platform/crypt32/CertObjects.h"
#include "platform/crypt32/SystemStore.h"
#include "platform/machine/Text.h"

namespace zk::crypt32 {

namespace {
constexpr HRESULT kAccessDenied = static_cast<HRESULT>(0x80070005L);

bool SameCertificate(const CertContextObject* object, const CertificateData& data) {
    const CertificateData& own = **object->data;
    return own.encodedSize == data.encodedSize &&
           std::memcmp(own.encoded, data.encoded, data.encodedSize) == 0;
}

CertContextObject* FindSame(CertStore* store, const CertificateData& data) {
    for (CertContextObject* object : store->contexts)
        if (SameCertificate(object, data))
            return object;
    return nullptr;
}

// Takes `object` out of its store's list; it lives on while callers hold it.
void Detach(CertContextObject* object) {
    CertStore* store = object->store;
    auto found = std::find(store->contexts.begin(), store->contexts.end(), object);
    if (found != store->contexts.end())
        store->contexts.erase(found);
    object->inStore = false;
    store->detached.push_back(object);
}

StoredCertificate ToStored(const CertContextObject* object) {
    StoredCertificate out;
    const CertificateData& data = **object->data;
    out.der.assign(data.encoded, data.encoded + data.encodedSize);
    out.properties = *object->properties;
    // Hashes are derived from the bytes; only the thumbprint is kept beside them, as Windows does.
    out.properties.erase(CERT_MD5_HASH_PROP_ID);
    out.properties.erase(CERT_SHA256_HASH_PROP_ID);
    out.properties[CERT_SHA1_HASH_PROP_ID] = Sha1Of(data);
    return out;
}

BOOL AddToStore(CertStore* store, std::shared_ptr<const CertificateData> data,
                const std::map<DWORD, std::vector<uint8_t>>& properties, DWORD disposition,
                PCCERT_CONTEXT* out) {
    if (out != nullptr)
        *out = nullptr;
    if (disposition < CERT_STORE_ADD_NEW || disposition > CERT_STORE_ADD_ALWAYS)
        return FailWith(FALSE, E_INVALIDARG);
    CertContextObject* existing = FindSame(store, *data);
    if (existing != nullptr && disposition == CERT_STORE_ADD_NEW)
        return FailWith(FALSE, CRYPT_E_EXISTS);
    if (existing != nullptr && disposition == CERT_STORE_ADD_USE_EXISTING) {
        if (out != nullptr)
            *out = Reference(existing);
        return TRUE;
    }
    if (store->readOnly)
        return FailWith(FALSE, kAccessDenied);

    CertContextObject* added = AddContext(store, std::move(data));
    *added->properties = properties;
    if (store->kind == StoreKind::System) {
        LONG error = WriteSystemStoreCertificate(store->location, store->systemName,
                                                 Sha1Of(**added->data), ToStored(added));
        if (error != ERROR_SUCCESS) {
            Detach(added);
            Reference(added);
            Release(added);
            return FailWith(FALSE, error);
        }
    }
    if (existing != nullptr && disposition == CERT_STORE_ADD_REPLACE_EXISTING) {
        Detach(existing);
        Reference(existing);
        Release(existing);
    }
    if (out != nullptr)
        *out = Reference(added);
    return TRUE;
}

std::string NarrowName(DWORD providerId, const void* para) {
    if (para == nullptr)
        return {};
    if (providerId == reinterpret_cast<ULONG_PTR>(CERT_STORE_PROV_SYSTEM_A))
        return static_cast<const char*>(para);
    std::u32string wide;
    for (const wchar_t* p = static_cast<const wchar_t*>(para); *p != 0; ++p)
        wide.push_back(static_cast<char32_t>(*p));
    return machine::EncodeUtf8(wide);
}

HCERTSTORE OpenSystemStore(DWORD providerId, DWORD flags, const void* para) {
    const DWORD location = flags & CERT_SYSTEM_STORE_LOCATION_MASK;
    const std::string name = NarrowName(providerId, para);
    if (name.empty())
        return FailWith(nullptr, E_INVALIDARG);
    std::vector<StoredCertificate> certificates;
    LONG error = ReadSystemStore(location, name,
                                 (flags & CERT_STORE_OPEN_EXISTING_FLAG) == 0 &&
                                     (flags & CERT_STORE_READONLY_FLAG) == 0,
                                 certificates);
    if (error != ERROR_SUCCESS)
        return FailWith(nullptr, error);
    std::vector<std::pair<std::shared_ptr<const CertificateData>, StoredCertificate*>> decoded;
    for (StoredCertificate& certificate : certificates) {
        auto data =
            DecodeCertificate(certificate.der.data(), static_cast<DWORD>(certificate.der.size()));
        if (data != nullptr)
            decoded.emplace_back(std::move(data), &certificate);
    }
    std::lock_guard<std::mutex> lock(StoreLock());
    CertStore* store = NewStore(StoreKind::System, 1);
    store->systemName = name;
    store->location = location;
    store->readOnly = (flags & CERT_STORE_READONLY_FLAG) != 0;
    for (auto& [data, stored] : decoded) {
        CertContextObject* object = AddContext(store, std::move(data));
        *object->properties = stored->properties;
    }
    return store;
}
} // namespace

} // namespace zk::crypt32

using namespace zk::crypt32;

extern "C" {

HCERTSTORE WINAPI CertOpenStore(LPCSTR lpszStoreProvider, DWORD dwEncodingType,
                                HCRYPTPROV hCryptProv, DWORD dwFlags, const void* pvPara) {
    (void)dwEncodingType;
    (void)hCryptProv;
    const ULONG_PTR provider = reinterpret_cast<ULONG_PTR>(lpszStoreProvider);
    if (provider == reinterpret_cast<ULONG_PTR>(CERT_STORE_PROV_MEMORY)) {
        std::lock_guard<std::mutex> lock(StoreLock());
        return NewStore(StoreKind::Memory, 1);
    }
    if (provider == reinterpret_cast<ULONG_PTR>(CERT_STORE_PROV_SYSTEM_A) ||
        provider == reinterpret_cast<ULONG_PTR>(CERT_STORE_PROV_SYSTEM_W))
        return OpenSystemStore(static_cast<DWORD>(provider), dwFlags, pvPara);
    return FailWith(nullptr, ERROR_FILE_NOT_FOUND);
}

BOOL WINAPI CertCloseStore(HCERTSTORE hCertStore, DWORD dwFlags) {
    if (hCertStore == nullptr)
        return TRUE;
    std::lock_guard<std::mutex> lock(StoreLock());
    CertStore* store = FindStore(hCertStore);
    if (store == nullptr || store->openHandles == 0)
        return FailWith(FALSE, E_INVALIDARG);
    const bool pending = store->contextReferences > 0;
    // The handle is closed either way; the store itself lives until its last context is freed.
    ReleaseStoreHandle(store);
    if (pending && (dwFlags & CERT_CLOSE_STORE_CHECK_FLAG) != 0)
        return FailWith(FALSE, CRYPT_E_PENDING_CLOSE);
    return TRUE;
}

BOOL WINAPI CertAddEncodedCertificateToStore(HCERTSTORE hCertStore, DWORD dwCertEncodingType,
                                             const BYTE* pbCertEncoded, DWORD cbCertEncoded,
                                             DWORD dwAddDisposition,
                                             PCCERT_CONTEXT* ppCertContext) {
    if ((dwCertEncodingType & X509_ASN_ENCODING) == 0)
        return FailWith(FALSE, E_INVALIDARG);
    std::shared_ptr<const CertificateData> data = DecodeCertificate(pbCertEncoded, cbCertEncoded);
    if (data == nullptr)
        return FALSE;
    std::lock_guard<std::mutex> lock(StoreLock());
    CertStore* store = FindStore(hCertStore);
    if (store == nullptr)
        return FailWith(FALSE, E_INVALIDARG);
    return AddToStore(store, std::move(data), {}, dwAddDisposition, ppCertContext);
}

BOOL WINAPI CertAddCertificateContextToStore(HCERTSTORE hCertStore, PCCERT_CONTEXT pCertContext,
                                             DWORD dwAddDisposition,
                                             PCCERT_CONTEXT* ppStoreContext) {
    std::lock_guard<std::mutex> lock(StoreLock());
    CertStore* store = FindStore(hCertStore);
    CertContextObject* source = FindContext(pCertContext);
    if (store == nullptr || source == nullptr)
        return FailWith(FALSE, E_INVALIDARG);
    return AddToStore(store, *source->data, *source->properties, dwAddDisposition, ppStoreContext);
}

PCCERT_CONTEXT WINAPI CertEnumCertificatesInStore(HCERTSTORE hCertStore,
                                                  PCCERT_CONTEXT pPrevCertContext) {
    std::lock_guard<std::mutex> lock(StoreLock());
    CertStore* store = FindStore(hCertStore);
    if (store == nullptr)
        return FailWith(nullptr, E_INVALIDARG);
    size_t next = 0;
    if (pPrevCertContext != nullptr) {
        CertContextObject* previous = FindContext(pPrevCertContext);
        if (previous == nullptr || previous->store != store)
            return FailWith(nullptr, E_INVALIDARG);
        auto found = std::find(store->contexts.begin(), store->contexts.end(), previous);
        next = found == store->contexts.end()
                   ? store->contexts.size()
                   : static_cast<size_t>(found - store->contexts.begin()) + 1;
        // The enumeration takes over the caller's reference to the previous context.
        CertContextObject* following =
            next < store->contexts.size() ? store->contexts[next] : nullptr;
        PCCERT_CONTEXT result = following != nullptr ? Reference(following) : nullptr;
        if (previous->references > 0)
            Release(previous);
        return result != nullptr ? result : FailWith(nullptr, CRYPT_E_NOT_FOUND);
    }
    if (store->contexts.empty())
        return FailWith(nullptr, CRYPT_E_NOT_FOUND);
    return Reference(store->contexts.front());
}

PCCERT_CONTEXT WINAPI CertFindCertificateInStore(HCERTSTORE hCertStore, DWORD dwCertEncodingType,
                                                 DWORD dwFindFlags, DWORD dwFindType,
                                                 const void* pvFindPara,
                                                 PCCERT_CONTEXT pPrevCertContext) {
    (void)dwCertEncodingType;
    (void)dwFindFlags;
    if (dwFindType != CERT_FIND_ANY && dwFindType != CERT_FIND_SHA1_HASH)
        return FailWith(nullptr, E_INVALIDARG);
    const auto* hash = static_cast<const CRYPT_HASH_BLOB*>(pvFindPara);
    if (dwFindType == CERT_FIND_SHA1_HASH && hash == nullptr)
        return FailWith(nullptr, E_INVALIDARG);
    PCCERT_CONTEXT current = pPrevCertContext;
    for (;;) {
        current = CertEnumCertificatesInStore(hCertStore, current);
        if (current == nullptr)
            return nullptr; // the enumeration set the error
        if (dwFindType == CERT_FIND_ANY)
            return current;
        std::lock_guard<std::mutex> lock(StoreLock());
        const std::vector<uint8_t> sha1 = Sha1Of(**FindContext(current)->data);
        if (hash->cbData == sha1.size() && std::memcmp(hash->pbData, sha1.data(), sha1.size()) == 0)
            return current;
    }
}

BOOL WINAPI CertDeleteCertificateFromStore(PCCERT_CONTEXT pCertContext) {
    std::lock_guard<std::mutex> lock(StoreLock());
    CertContextObject* object = FindContext(pCertContext);
    if (object == nullptr)
        return FailWith(FALSE, E_INVALIDARG);
    CertStore* store = object->store;
    LONG error = ERROR_SUCCESS;
    if (store->readOnly) {
        error = kAccessDenied;
    } else {
        if (store->kind == StoreKind::System)
            error = DeleteSystemStoreCertificate(store->location, store->systemName,
                                                 Sha1Of(**object->data));
        if (error == ERROR_SUCCESS && object->inStore)
            Detach(object);
    }
    // The context is freed whether or not the delete worked, as on Windows.
    if (object->references > 0)
        Release(object);
    return error == ERROR_SUCCESS ? TRUE : FailWith(FALSE, error);
}

} // extern "C"
