// CryptoAPI hash objects on OpenSSL's EVP digests. What a provider type offers is what the
// Microsoft providers of that type offer among the digests the product uses: MD5 and SHA-1 for
// PROV_RSA_FULL, and SHA-256 besides for PROV_RSA_AES. Anything else is NTE_BAD_ALGID.
#include <cstring>

#include "platform/crypt32/CryptObjects.h"

namespace zk::crypt32 {

HandleTable<HashObject>& Hashes() {
    static HandleTable<HashObject> table;
    return table;
}

namespace {

// The digests are fetched once; OpenSSL keeps them for the life of the process.
const EVP_MD* FetchDigest(const char* name) {
    return EVP_MD_fetch(nullptr, name, nullptr);
}

const EVP_MD* DigestFor(DWORD providerType, ALG_ID algorithm) {
    static const EVP_MD* const md5 = FetchDigest("MD5");
    static const EVP_MD* const sha1 = FetchDigest("SHA1");
    static const EVP_MD* const sha256 = FetchDigest("SHA256");
    switch (algorithm) {
    case CALG_MD5:
        return md5;
    case CALG_SHA1:
        return sha1;
    case CALG_SHA_256:
        return providerType == PROV_RSA_AES ? sha256 : nullptr;
    default:
        return nullptr;
    }
}

// Copies a parameter with the two-call size protocol: a null buffer asks for the size, a short
// one gets ERROR_MORE_DATA with the size needed.
BOOL CopyParameter(const void* value, DWORD size, BYTE* pbData, DWORD* pdwDataLen) {
    if (pbData == nullptr) {
        *pdwDataLen = size;
        return TRUE;
    }
    if (*pdwDataLen < size) {
        *pdwDataLen = size;
        return Fail(ERROR_MORE_DATA);
    }
    std::memcpy(pbData, value, size);
    *pdwDataLen = size;
    return TRUE;
}

// The live hash object behind a handle, or null with the last error set.
std::shared_ptr<HashObject> UsableHash(HCRYPTHASH hHash) {
    if (hHash == 0) {
        Fail(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    std::shared_ptr<HashObject> hash = Hashes().Find(hHash);
    if (hash == nullptr) {
        Fail(NTE_BAD_HASH);
        return nullptr;
    }
    if (hash->provider->released) {
        Fail(NTE_BAD_UID);
        return nullptr;
    }
    return hash;
}

bool Finish(HashObject& hash) {
    if (hash.finished)
        return true;
    unsigned int size = 0;
    if (EVP_DigestFinal_ex(hash.context, hash.value, &size) != 1)
        return false;
    hash.valueSize = size;
    hash.finished = true;
    return true;
}

} // namespace
} // namespace zk::crypt32

using namespace zk::crypt32;

extern "C" BOOL WINAPI CryptCreateHash(HCRYPTPROV hProv, ALG_ID Algid, HCRYPTKEY hKey,
                                       DWORD dwFlags, HCRYPTHASH* phHash) {
    if (hProv == 0 || phHash == nullptr)
        return Fail(ERROR_INVALID_PARAMETER);
    std::shared_ptr<Provider> provider = Providers().Find(hProv);
    if (provider == nullptr)
        return Fail(NTE_BAD_UID);
    const EVP_MD* digest = DigestFor(provider->type, Algid);
    if (digest == nullptr)
        return Fail(NTE_BAD_ALGID);
    // The plain digests take no key; CRYPT_SECRETDIGEST is accepted and has no effect.
    if (hKey != 0)
        return Fail(NTE_BAD_KEY);
    if ((dwFlags & ~static_cast<DWORD>(CRYPT_SECRETDIGEST)) != 0)
        return Fail(NTE_BAD_FLAGS);

    auto hash = std::make_shared<HashObject>();
    hash->provider = std::move(provider);
    hash->algorithm = Algid;
    hash->valueSize = static_cast<DWORD>(EVP_MD_get_size(digest));
    hash->context = EVP_MD_CTX_new();
    if (hash->context == nullptr)
        return Fail(NTE_NO_MEMORY);
    if (EVP_DigestInit_ex2(hash->context, digest, nullptr) != 1)
        return Fail(NTE_NO_MEMORY);
    *phHash = Hashes().Add(std::move(hash));
    return TRUE;
}

extern "C" BOOL WINAPI CryptHashData(HCRYPTHASH hHash, const BYTE* pbData, DWORD dwDataLen,
                                     DWORD dwFlags) {
    const std::shared_ptr<HashObject> hash = UsableHash(hHash);
    if (hash == nullptr)
        return FALSE;
    if ((dwFlags & ~static_cast<DWORD>(CRYPT_USERDATA)) != 0)
        return Fail(NTE_BAD_FLAGS);
    if (hash->finished)
        return Fail(NTE_BAD_HASH_STATE);
    if (pbData == nullptr && dwDataLen != 0)
        return Fail(ERROR_INVALID_PARAMETER);
    if (dwDataLen != 0 && EVP_DigestUpdate(hash->context, pbData, dwDataLen) != 1)
        return Fail(NTE_BAD_HASH_STATE);
    return TRUE;
}

extern "C" BOOL WINAPI CryptGetHashParam(HCRYPTHASH hHash, DWORD dwParam, BYTE* pbData,
                                         DWORD* pdwDataLen, DWORD dwFlags) {
    const std::shared_ptr<HashObject> hash = UsableHash(hHash);
    if (hash == nullptr)
        return FALSE;
    if (dwFlags != 0)
        return Fail(NTE_BAD_FLAGS);
    if (pdwDataLen == nullptr)
        return Fail(ERROR_INVALID_PARAMETER);
    switch (dwParam) {
    case HP_ALGID: {
        const DWORD algorithm = hash->algorithm;
        return CopyParameter(&algorithm, sizeof(algorithm), pbData, pdwDataLen);
    }
    case HP_HASHSIZE: {
        const DWORD size = hash->valueSize;
        return CopyParameter(&size, sizeof(size), pbData, pdwDataLen);
    }
    case HP_HASHVAL:
        // Asking for the size leaves the hash open; any read with a buffer completes it, also
        // one whose buffer then turns out too short.
        if (pbData != nullptr && !Finish(*hash))
            return Fail(NTE_BAD_HASH_STATE);
        return CopyParameter(hash->value, hash->valueSize, pbData, pdwDataLen);
    default:
        return Fail(NTE_BAD_TYPE);
    }
}

extern "C" BOOL WINAPI CryptDestroyHash(HCRYPTHASH hHash) {
    if (hHash == 0)
        return Fail(ERROR_INVALID_PARAMETER);
    // The object is freed when the last call still using it returns.
    if (Hashes().Remove(hHash) == nullptr)
        return Fail(NTE_BAD_HASH);
    return TRUE;
}
