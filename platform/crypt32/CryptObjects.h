// The objects behind CryptoAPI's provider and hash handles, and the tables that hand them out.
// A handle is a number that is never reused, so a stale or made-up handle is refused with the
// provider's error instead of being dereferenced.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <unordered_map>

#include <openssl/evp.h>

#include <errhandlingapi.h>
#include <wincrypt.h>

namespace zk::crypt32 {

struct Provider {
    DWORD type = 0;
    // Released contexts invalidate the hash objects made from them, which then fail with
    // NTE_BAD_UID until they are destroyed.
    std::atomic<bool> released{false};
};

struct HashObject {
    ~HashObject() { EVP_MD_CTX_free(context); }

    std::shared_ptr<Provider> provider;
    ALG_ID algorithm = 0;
    EVP_MD_CTX* context = nullptr;
    bool finished = false; // the value was read: no more data
    unsigned char value[EVP_MAX_MD_SIZE] = {};
    DWORD valueSize = 0;
};

template <typename Object> class HandleTable {
public:
    ULONG_PTR Add(std::shared_ptr<Object> object) {
        std::lock_guard<std::mutex> lock(mutex_);
        const ULONG_PTR handle = next_;
        next_ += kStep;
        live_.emplace(handle, std::move(object));
        return handle;
    }

    std::shared_ptr<Object> Find(ULONG_PTR handle) {
        std::lock_guard<std::mutex> lock(mutex_);
        auto found = live_.find(handle);
        return found == live_.end() ? nullptr : found->second;
    }

    std::shared_ptr<Object> Remove(ULONG_PTR handle) {
        std::lock_guard<std::mutex> lock(mutex_);
        auto found = live_.find(handle);
        if (found == live_.end())
            return nullptr;
        std::shared_ptr<Object> object = std::move(found->second);
        live_.erase(found);
        return object;
    }

private:
    static constexpr ULONG_PTR kStep = 0x10;
    std::mutex mutex_;
    std::unordered_map<ULONG_PTR, std::shared_ptr<Object>> live_;
    ULONG_PTR next_ = 0x10000;
};

HandleTable<Provider>& Providers();
HandleTable<HashObject>& Hashes();

// Sets the last error to a CryptoAPI (NTE_*) or Win32 code and returns FALSE.
template <typename Code> BOOL Fail(Code code) {
    SetLastError(static_cast<DWORD>(code));
    return FALSE;
}

} // namespace zk::crypt32
