#include "Common/CertLib/Hash/MsCryptoApiHash.h"

#include <algorithm>

namespace zk_hash_internal {

namespace {

constexpr BYTE kFailureMarker[4] = {0xBA, 0xAD, 0xF0, 0x0D};

void FillWithFailureMarker(BYTE* out, DWORD room) {
    for (DWORD i = 0; i < room; ++i)
        out[i] = kFailureMarker[i % sizeof(kFailureMarker)];
}

} // namespace

MsCryptoApiHash::MsCryptoApiHash(const Traits& traits) : m_pTraits(&traits) {
    // Release and Initialize are this class's own, not a derived class's: the members only
    // choose the traits.
    MsCryptoApiHash::Release();
    MsCryptoApiHash::Initialize();
}

MsCryptoApiHash::~MsCryptoApiHash() {
    MsCryptoApiHash::Release();
}

void MsCryptoApiHash::DestroyHash() {
    if (m_hHash != 0)
        CryptDestroyHash(m_hHash);
    m_hHash = 0;
}

void MsCryptoApiHash::ReleaseProvider() {
    if (m_hProvider != 0)
        CryptReleaseContext(m_hProvider, 0);
    m_hProvider = 0;
}

bool MsCryptoApiHash::Release() {
    DestroyHash();
    ReleaseProvider();
    m_bReady = false;
    return true;
}

bool MsCryptoApiHash::Initialize() {
    Release();
    if (!CryptAcquireContextW(&m_hProvider, nullptr, nullptr, m_pTraits->providerType,
                              CRYPT_VERIFYCONTEXT))
        m_hProvider = 0;
    // A fresh hash object on the new provider; without one, Reset gives up the provider. This
    // class's own Reset, as in the constructor.
    return MsCryptoApiHash::Reset();
}

bool MsCryptoApiHash::Reset() {
    DestroyHash();
    if (m_hProvider == 0 || !CryptCreateHash(m_hProvider, m_pTraits->algorithm, 0, 0, &m_hHash)) {
        m_hHash = 0;
        ReleaseProvider();
        m_bReady = false;
        return false;
    }
    m_bReady = true;
    return true;
}

bool MsCryptoApiHash::Update(const BYTE* data, DWORD length) {
    if (!m_bReady)
        return false;
    return CryptHashData(m_hHash, data, length, 0) != FALSE;
}

bool MsCryptoApiHash::Finalize(BYTE* out, DWORD* length) {
    if (!m_bReady)
        return false;
    // CryptGetHashParam reports the bytes written through `length` only on success; the room
    // is read first so that a failure can be marked within it.
    const DWORD room = length != nullptr ? *length : 0;
    if (CryptGetHashParam(m_hHash, HP_HASHVAL, out, length, 0))
        return true;
    if (m_pTraits->marksFailure && out != nullptr)
        FillWithFailureMarker(out, std::min(room, m_pTraits->digestSize));
    return false;
}

std::shared_ptr<_HashDigest> MsCryptoApiHash::GetDigest() {
    return FinishIntoDigest(*this, m_pTraits->digestSize);
}

namespace {
constexpr MsCryptoApiHash::Traits kMd5{CALG_MD5,     PROV_RSA_FULL, 16,
                                       kMsMd5HashId, HASH_TYPE_MD5, false};
constexpr MsCryptoApiHash::Traits kSha1{CALG_SHA1,     PROV_RSA_FULL,  20,
                                        kMsSha1HashId, HASH_TYPE_SHA1, false};
constexpr MsCryptoApiHash::Traits kSha256{CALG_SHA_256,    PROV_RSA_AES,     32,
                                          kMsSha256HashId, HASH_TYPE_SHA256, true};
} // namespace

MsMd5Hash::MsMd5Hash() : MsCryptoApiHash(kMd5) {}
MsSha1Hash::MsSha1Hash() : MsCryptoApiHash(kSha1) {}
MsSha256Hash::MsSha256Hash() : MsCryptoApiHash(kSha256) {}

} // namespace zk_hash_internal
