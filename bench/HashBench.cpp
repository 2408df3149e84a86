// In-process hashing figures: ComputeHash over 64 MiB through each hash class, beside OpenSSL's
// EVP digests on the same buffer.
#include <random>
#include <vector>

#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include "Common/CertLib/Hash/ComputeHash.h"
#include "Common/CertLib/Hash/ZkSha256Hash.h"

namespace {

constexpr size_t kBufferSize = 64u << 20;

const std::vector<BYTE>& Buffer() {
    static const std::vector<BYTE> buffer = [] {
        std::vector<BYTE> bytes(kBufferSize);
        std::mt19937_64 generator(64);
        for (size_t i = 0; i + 8 <= bytes.size(); i += 8) {
            const uint64_t value = generator();
            for (int b = 0; b < 8; ++b)
                bytes[i + b] = static_cast<BYTE>(value >> (8 * b));
        }
        return bytes;
    }();
    return buffer;
}

void ComputeHashOf(benchmark::State& state, HASH_TYPE type, DWORD digestSize) {
    const std::vector<BYTE>& data = Buffer();
    BYTE out[32];
    for (auto _ : state) {
        if (!ComputeHash(data.data(), static_cast<DWORD>(data.size()), type, out, digestSize))
            state.SkipWithError("ComputeHash failed");
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(data.size()));
}

void BM_ComputeHash_CryptoApiSha256(benchmark::State& state) {
    ComputeHashOf(state, HASH_TYPE_SHA256, 32);
}
void BM_ComputeHash_CryptoApiSha1(benchmark::State& state) {
    ComputeHashOf(state, HASH_TYPE_SHA1, 20);
}
void BM_ComputeHash_CryptoApiMd5(benchmark::State& state) {
    ComputeHashOf(state, HASH_TYPE_MD5, 16);
}
void BM_ComputeHash_Crc32(benchmark::State& state) {
    ComputeHashOf(state, HASH_TYPE_CRC32, 4);
}

// ComputeHash falls back to the own SHA-256 only without a CryptoAPI provider; the same steps
// here, on the class itself.
void BM_OwnSha256(benchmark::State& state) {
    const std::vector<BYTE>& data = Buffer();
    BYTE out[32];
    for (auto _ : state) {
        zk_hash_internal::ZkSha256Hash hash;
        DWORD length = sizeof(out);
        hash.Update(data.data(), static_cast<DWORD>(data.size()));
        if (!hash.Finalize(out, &length))
            state.SkipWithError("Finalize failed");
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(data.size()));
}

void EvpDigestOf(benchmark::State& state, const char* name) {
    const std::vector<BYTE>& data = Buffer();
    EVP_MD* md = EVP_MD_fetch(nullptr, name, nullptr);
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    for (auto _ : state) {
        if (md == nullptr || EVP_Digest(data.data(), data.size(), out, &size, md, nullptr) != 1)
            state.SkipWithError("EVP_Digest failed");
        benchmark::DoNotOptimize(out);
    }
    EVP_MD_free(md);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(data.size()));
}

void BM_Evp_Sha256(benchmark::State& state) {
    EvpDigestOf(state, "SHA256");
}
void BM_Evp_Sha1(benchmark::State& state) {
    EvpDigestOf(state, "SHA1");
}
void BM_Evp_Md5(benchmark::State& state) {
    EvpDigestOf(state, "MD5");
}

} // namespace

BENCHMARK(BM_ComputeHash_CryptoApiSha256)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Evp_Sha256)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ComputeHash_CryptoApiSha1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Evp_Sha1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ComputeHash_CryptoApiMd5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Evp_Md5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OwnSha256)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ComputeHash_Crc32)->Unit(benchmark::kMillisecond);
