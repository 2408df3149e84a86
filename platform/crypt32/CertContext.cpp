// Certificate contexts: creation, references and properties.
#include <algorithm>
#include <cstring>
#include <set>

#include <openssl/evp.h>
#include <openssl/sha.h>
#include <openssl/x509v3.h>

#include "platform/crypt32/CertObjects.h"

namespace zk::crypt32 {

namespace {
std::set<const void*>& LiveContexts() {
    static std::set<const void*> live;
    return live;
}
std::set<const void*>& LiveStores() {
    static std::set<const void*> live;
    return live;
}

void DestroyContext(CertContextObject* object) {
    LiveContexts().erase(object);
    delete object->data;
    delete object->properties;
    delete object;
}

void DestroyStoreIfUnused(CertStore* store) {
    if (store->openHandles > 0 || store->contextReferences > 0)
        return;
    for (CertContextObject* object : store->contexts)
        DestroyContext(object);
    for (CertContextObject* object : store->detached)
        DestroyContext(object);
    LiveStores().erase(store);
    delete store;
}

std::vector<uint8_t> Digest(const EVP_MD* md, const CertificateData& data) {
    std::vector<uint8_t> out(static_cast<size_t>(EVP_MD_get_size(md)));
    unsigned int size = 0;
    EVP_Digest(data.encoded, data.encodedSize, out.data(), &size, md, nullptr);
    out.resize(size);
    return out;
}

// The subject key identifier extension's value, or the SHA-1 of the public key, as Windows
// derives CERT_KEY_IDENTIFIER_PROP_ID.
std::vector<uint8_t> KeyIdentifier(const CertificateData& data) {
    const ASN1_OCTET_STRING* identifier = X509_get0_subject_key_id(data.x509);
    if (identifier != nullptr) {
        const unsigned char* bytes = ASN1_STRING_get0_data(identifier);
        return {bytes, bytes + ASN1_STRING_length(identifier)};
    }
    const CRYPT_BIT_BLOB& key = data.info->SubjectPublicKeyInfo.PublicKey;
    std::vector<uint8_t> out(SHA_DIGEST_LENGTH);
    SHA1(key.pbData, key.cbData, out.data());
    return out;
}

// A property computed from the certificate itself, or false when `id` is not one of those.
bool ComputedProperty(const CertificateData& data, DWORD id, std::vector<uint8_t>& out) {
    switch (id) {
    case CERT_SHA1_HASH_PROP_ID:
        out = Digest(EVP_sha1(), data);
        return true;
    case CERT_MD5_HASH_PROP_ID:
        out = Digest(EVP_md5(), data);
        return true;
    case CERT_SHA256_HASH_PROP_ID:
        out = Digest(EVP_sha256(), data);
        return true;
    case CERT_KEY_IDENTIFIER_PROP_ID:
        out = KeyIdentifier(data);
        return true;
    default:
        return false;
    }
}
} // namespace

std::mutex& StoreLock() {
    static std::mutex lock;
    return lock;
}

CertContextObject* FindContext(PCCERT_CONTEXT context) {
    if (context == nullptr || LiveContexts().count(context) == 0)
        return nullptr;
    return reinterpret_cast<CertContextObject*>(const_cast<CERT_CONTEXT*>(context));
}

CertStore* FindStore(HCERTSTORE store) {
    if (store == nullptr || LiveStores().count(store) == 0)
        return nullptr;
    return static_cast<CertStore*>(store);
}

CertStore* NewStore(StoreKind kind, long openHandles) {
    auto* store = new CertStore;
    store->kind = kind;
    store->openHandles = openHandles;
    LiveStores().insert(store);
    return store;
}

CertContextObject* AddContext(CertStore* store, std::shared_ptr<const CertificateData> data) {
    auto* object = new CertContextObject{};
    object->data = new std::shared_ptr<const CertificateData>(std::move(data));
    object->properties = new std::map<DWORD, std::vector<uint8_t>>;
    const CertificateData& decoded = **object->data;
    object->context.dwCertEncodingType = X509_ASN_ENCODING;
    object->context.pbCertEncoded = decoded.encoded;
    object->context.cbCertEncoded = decoded.encodedSize;
    object->context.pCertInfo = decoded.info;
    object->context.hCertStore = store;
    object->store = store;
    object->references = 0;
    object->inStore = true;
    store->contexts.push_back(object);
    LiveContexts().insert(object);
    return object;
}

PCCERT_CONTEXT Reference(CertContextObject* object) {
    ++object->references;
    ++object->store->contextReferences;
    return &object->context;
}

void Release(CertContextObject* object) {
    CertStore* store = object->store;
    --object->references;
    --store->contextReferences;
    if (!object->inStore && object->references == 0) {
        store->detached.erase(std::find(store->detached.begin(), store->detached.end(), object));
        DestroyContext(object);
    }
    DestroyStoreIfUnused(store);
}

void ReleaseStoreHandle(CertStore* store) {
    --store->openHandles;
    DestroyStoreIfUnused(store);
}

std::vector<uint8_t> Sha1Of(const CertificateData& data) {
    return Digest(EVP_sha1(), data);
}

} // namespace zk::crypt32

using namespace zk::crypt32;

extern "C" {

PCCERT_CONTEXT WINAPI CertCreateCertificateContext(DWORD dwCertEncodingType,
                                                   const BYTE* pbCertEncoded, DWORD cbCertEncoded) {
    if ((dwCertEncodingType & X509_ASN_ENCODING) == 0)
        return FailWith(nullptr, E_INVALIDARG);
    std::shared_ptr<const CertificateData> data = DecodeCertificate(pbCertEncoded, cbCertEncoded);
    if (data == nullptr)
        return nullptr;
    std::lock_guard<std::mutex> lock(StoreLock());
    CertStore* store = NewStore(StoreKind::Memory, 0);
    return Reference(AddContext(store, std::move(data)));
}

PCCERT_CONTEXT WINAPI CertDuplicateCertificateContext(PCCERT_CONTEXT pCertContext) {
    std::lock_guard<std::mutex> lock(StoreLock());
    CertContextObject* object = FindContext(pCertContext);
    return object == nullptr ? nullptr : Reference(object);
}

BOOL WINAPI CertFreeCertificateContext(PCCERT_CONTEXT pCertContext) {
    std::lock_guard<std::mutex> lock(StoreLock());
    // Freeing nothing, or a context that is already gone, is harmless, as on Windows.
    CertContextObject* object = FindContext(pCertContext);
    if (object != nullptr && object->references > 0)
        Release(object);
    return TRUE;
}

BOOL WINAPI CertGetCertificateContextProperty(PCCERT_CONTEXT pCertContext, DWORD dwPropId,
                                              void* pvData, DWORD* pcbData) {
    if (pcbData == nullptr)
        return FailWith(FALSE, ERROR_INVALID_PARAMETER);
    std::vector<uint8_t> value;
    {
        std::lock_guard<std::mutex> lock(StoreLock());
        CertContextObject* object = FindContext(pCertContext);
        if (object == nullptr)
            return FailWith(FALSE, ERROR_INVALID_PARAMETER);
        auto stored = object->properties->find(dwPropId);
        if (stored != object->properties->end()) {
            value = stored->second;
        } else if (ComputedProperty(**object->data, dwPropId, value)) {
            // Computed once, then kept with the context as Windows caches its hashes.
            (*object->properties)[dwPropId] = value;
        } else {
            return FailWith(FALSE, CRYPT_E_NOT_FOUND);
        }
    }
    const DWORD size = static_cast<DWORD>(value.size());
    if (pvData == nullptr) {
        *pcbData = size;
        return TRUE;
    }
    if (*pcbData < size) {
        *pcbData = size;
        return FailWith(FALSE, ERROR_MORE_DATA);
    }
    std::memcpy(pvData, value.data(), size);
    *pcbData = size;
    return TRUE;
}

} // extern "C"
