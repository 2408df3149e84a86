// LocalAlloc and LocalFree: fixed blocks behind a small tagged header, so that LocalFree refuses
// a pointer that plainly is no such block (ERROR_INVALID_HANDLE, as Windows answers).
#include <cstdlib>
#include <cstring>
#include <new>

#include <windows.h>

namespace {

constexpr ULONGLONG kLiveBlock = 0x4c6f63616c426c6bULL; // "LocalBlk"

struct alignas(16) BlockHeader {
    ULONGLONG tag;
    ULONGLONG size;
};

} // namespace

extern "C" HLOCAL WINAPI LocalAlloc(UINT uFlags, SIZE_T uBytes) {
    if (uFlags & ~static_cast<UINT>(LMEM_ZEROINIT)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (uBytes > static_cast<SIZE_T>(-1) / 2) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    void* block = (uFlags & LMEM_ZEROINIT) ? std::calloc(1, sizeof(BlockHeader) + uBytes)
                                           : std::malloc(sizeof(BlockHeader) + uBytes);
    if (block == nullptr) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    BlockHeader* header = static_cast<BlockHeader*>(block);
    header->tag = kLiveBlock;
    header->size = uBytes;
    return header + 1;
}

extern "C" HLOCAL WINAPI LocalFree(HLOCAL hMem) {
    if (hMem == nullptr) {
        return nullptr;
    }
    BlockHeader* header = static_cast<BlockHeader*>(hMem) - 1;
    if (header->tag != kLiveBlock) {
        SetLastError(ERROR_INVALID_HANDLE);
        return hMem;
    }
    header->tag = 0;
    std::free(header);
    return nullptr;
}
