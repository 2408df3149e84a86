// CryptoAPI provider contexts. The simulated machine has the Microsoft software providers of the
// types PROV_RSA_FULL and PROV_RSA_AES, reached without a key container (CRYPT_VERIFYCONTEXT):
// the product only hashes. Key containers are not kept, so asking for one answers
// NTE_BAD_KEYSET, as Windows does for a container that does not exist.
#include <cwctype>

#include "platform/crypt32/CryptObjects.h"

namespace zk::crypt32 {

HandleTable<Provider>& Providers() {
    static HandleTable<Provider> table;
    return table;
}

namespace {

struct InstalledProvider {
    const wchar_t* name;
    DWORD type;
};

constexpr InstalledProvider kInstalledProviders[] = {
    {MS_DEF_PROV_W, PROV_RSA_FULL},
    {MS_ENHANCED_PROV_W, PROV_RSA_FULL},
    {MS_STRONG_PROV_W, PROV_RSA_FULL},
    {MS_ENH_RSA_AES_PROV_W, PROV_RSA_AES},
};

constexpr DWORD kHighestProviderType = 999;
constexpr DWORD kKnownAcquireFlags = CRYPT_VERIFYCONTEXT | CRYPT_NEWKEYSET | CRYPT_DELETEKEYSET |
                                     CRYPT_MACHINE_KEYSET | CRYPT_SILENT;

bool SameName(const wchar_t* a, const wchar_t* b) {
    for (; *a != 0 && *b != 0; ++a, ++b) {
        if (std::towupper(static_cast<wint_t>(*a)) != std::towupper(static_cast<wint_t>(*b)))
            return false;
    }
    return *a == *b;
}

bool HasDefaultProvider(DWORD type) {
    for (const InstalledProvider& provider : kInstalledProviders) {
        if (provider.type == type)
            return true;
    }
    return false;
}

// 0 when the named (or default) provider of `type` exists, else the error Windows gives.
HRESULT FindProvider(LPCWSTR name, DWORD type) {
    if (name == nullptr || *name == 0)
        return HasDefaultProvider(type) ? S_OK : NTE_PROV_TYPE_NOT_DEF;
    for (const InstalledProvider& provider : kInstalledProviders) {
        if (SameName(provider.name, name))
            return provider.type == type ? S_OK : NTE_PROV_TYPE_NO_MATCH;
    }
    return NTE_KEYSET_NOT_DEF;
}

} // namespace
} // namespace zk::crypt32

using namespace zk::crypt32;

extern "C" BOOL WINAPI CryptAcquireContextW(HCRYPTPROV* phProv, LPCWSTR szContainer,
                                            LPCWSTR szProvider, DWORD dwProvType, DWORD dwFlags) {
    if (phProv == nullptr)
        return Fail(ERROR_INVALID_PARAMETER);
    if (dwProvType == 0 || dwProvType > kHighestProviderType)
        return Fail(NTE_BAD_PROV_TYPE);
    if (const HRESULT missing = FindProvider(szProvider, dwProvType); missing != S_OK)
        return Fail(missing);
    if ((dwFlags & ~kKnownAcquireFlags) != 0)
        return Fail(NTE_BAD_FLAGS);
    const bool hasContainer = szContainer != nullptr && *szContainer != 0;
    if ((dwFlags & CRYPT_VERIFYCONTEXT) == CRYPT_VERIFYCONTEXT) {
        // A context without keys has no container to name, nor one to create or delete.
        if (hasContainer || (dwFlags & (CRYPT_NEWKEYSET | CRYPT_DELETEKEYSET)) != 0)
            return Fail(NTE_BAD_FLAGS);
    } else {
        return Fail(NTE_BAD_KEYSET);
    }

    auto provider = std::make_shared<Provider>();
    provider->type = dwProvType;
    *phProv = Providers().Add(std::move(provider));
    return TRUE;
}

extern "C" BOOL WINAPI CryptReleaseContext(HCRYPTPROV hProv, DWORD dwFlags) {
    if (hProv == 0)
        return Fail(ERROR_INVALID_PARAMETER);
    const std::shared_ptr<Provider> provider = Providers().Remove(hProv);
    if (provider == nullptr)
        return Fail(NTE_BAD_UID);
    provider->released = true;
    // Windows releases the context even when the reserved flags are not zero, and says so.
    if (dwFlags != 0)
        return Fail(NTE_BAD_FLAGS);
    return TRUE;
}
