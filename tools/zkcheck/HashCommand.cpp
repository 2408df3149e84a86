// zkcheck hash: a file's digest, computed by the hash class that the certificate library would
// use for that kind of hash, streamed through a fixed buffer.
#include <windows.h>

#include <errno.h>
#include <stdio.h>
#include <string.h>

#include <memory>
#include <new>

#include "Common/CertLib/Hash/ComputeHash.h"
#include "Common/CertLib/Hash/HexText.h"
#include "tools/zkcheck/Command.h"

namespace zkcheck {

namespace {

constexpr const char kUsage[] = "hash --type sha256|sha1|md5|crc32 FILE";
// Small enough to stay in the processor's nearest caches between the read and the hash: much
// larger chunks make reading a big file slower, not faster.
constexpr size_t kChunkSize = 32 * 1024;

struct HashName {
    const char* name;
    HASH_TYPE type;
};

constexpr HashName kHashNames[] = {
    {"sha256", HASH_TYPE_SHA256},
    {"sha1", HASH_TYPE_SHA1},
    {"md5", HASH_TYPE_MD5},
    {"crc32", HASH_TYPE_CRC32},
};

bool ParseHashName(const char* name, HASH_TYPE& type) {
    for (const HashName& entry : kHashNames) {
        if (strcmp(entry.name, name) == 0) {
            type = entry.type;
            return true;
        }
    }
    return false;
}

int UsageError(const char* problem) {
    fprintf(stderr, "zkcheck hash: %s\nusage: zkcheck %s\n", problem, kUsage);
    return 2;
}

bool IsCryptoApiHash(zeltak::hashing::HashAlgorithm& hash) {
    const uint32_t id = hash.GetAlgorithmId();
    return id == zk_hash_internal::kMsMd5HashId || id == zk_hash_internal::kMsSha1HashId ||
           id == zk_hash_internal::kMsSha256HashId;
}

// One line for a hash that failed; CryptoAPI's hashes say why through the last error.
int HashFailure(zeltak::hashing::HashAlgorithm& hash, const char* path) {
    if (!IsCryptoApiHash(hash)) {
        fprintf(stderr, "zkcheck hash: hashing '%s' failed\n", path);
        return 1;
    }
    const DWORD error = GetLastError();
    const char* name = WindowsResultName(error);
    fprintf(stderr, "zkcheck hash: hashing '%s' failed: 0x%08lx %s\n", path,
            static_cast<unsigned long>(error), name != nullptr ? name : "");
    return 1;
}

// Feeds the whole file to `hash`: 0, or the exit status after reporting the failure.
int HashFile(FILE* file, const char* path, zeltak::hashing::HashAlgorithm& hash) {
    std::unique_ptr<BYTE[]> buffer(new (std::nothrow) BYTE[kChunkSize]);
    if (buffer == nullptr) {
        fprintf(stderr, "zkcheck hash: out of memory\n");
        return 1;
    }
    for (;;) {
        const size_t got = fread(buffer.get(), 1, kChunkSize, file);
        if (got != 0 && !hash.Update(buffer.get(), static_cast<DWORD>(got)))
            return HashFailure(hash, path);
        if (got < kChunkSize)
            break;
    }
    if (ferror(file)) {
        fprintf(stderr, "zkcheck hash: cannot read '%s': %s\n", path, strerror(errno));
        return 1;
    }
    return 0;
}

int RunHash(int argc, char** argv) {
    const char* typeName = nullptr;
    const char* path = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "--type") == 0) {
            if (i + 1 == argc)
                return UsageError("--type needs a value");
            typeName = argv[++i];
        } else if (strncmp(argv[i], "--type=", 7) == 0) {
            typeName = argv[i] + 7;
        } else if (argv[i][0] == '-' && argv[i][1] != '\0') {
            return UsageError("unknown option");
        } else if (path == nullptr) {
            path = argv[i];
        } else {
            return UsageError("only one FILE can be hashed");
        }
    }
    if (typeName == nullptr || path == nullptr)
        return UsageError("--type and FILE are required");
    HASH_TYPE type = HASH_TYPE_INVALID;
    if (!ParseHashName(typeName, type))
        return UsageError("unknown hash type (sha256, sha1, md5 or crc32)");

    std::unique_ptr<zeltak::hashing::HashAlgorithm> hash =
        zk_hash_internal::CreateHashAlgorithm(type);
    if (hash == nullptr) {
        fprintf(stderr, "zkcheck hash: no %s hash is available\n", typeName);
        return 1;
    }

    FILE* file = nullptr;
    const errno_t opened = fopen_s(&file, path, "rb");
    if (opened != 0 || file == nullptr) {
        fprintf(stderr, "zkcheck hash: cannot open '%s': %s\n", path, strerror(opened));
        return 1;
    }
    int status = HashFile(file, path, *hash);
    fclose(file);
    if (status != 0)
        return status;

    BYTE digest[kMaxHashDigestSize] = {};
    DWORD length = HashDigestSize(type);
    if (!hash->Finalize(digest, &length))
        return HashFailure(*hash, path);
    char hex[2 * kMaxHashDigestSize + 1];
    if (BytesToHex(digest, length, hex, sizeof(hex)) == nullptr)
        return HashFailure(*hash, path);
    printf("%s\n", hex);
    return 0;
}

const CommandRegistration kRegistration({"hash", kUsage, RunHash});

} // namespace

} // namespace zkcheck
