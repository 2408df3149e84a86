#include "platform/advapi32/registry_handles.h"

#include <cstring>
#include <mutex>
#include <unordered_map>

#include "platform/machine/RegistryKeys.h"

namespace zk::advapi32 {

namespace {
constexpr REGSAM kAllKeyRights = KEY_ALL_ACCESS | KEY_WOW64_64KEY | KEY_WOW64_32KEY;
constexpr uintptr_t kFirstHandle = 0x1000;
constexpr uintptr_t kHandleStep = 4; // like kernel handles: multiples of four

std::mutex gMutex;
std::unordered_map<uintptr_t, OpenKey> gHandles;
uintptr_t gNextHandle = kFirstHandle;

LONG ResolvePredefined(HKEY handle, OpenKey& out) {
    machine::KeyId id = 0;
    if (handle == HKEY_LOCAL_MACHINE)
        id = machine::RegistryStore::kLocalMachine;
    else if (handle == HKEY_CURRENT_USER)
        id = machine::RegistryStore::kCurrentUser;
    else if (handle == HKEY_USERS)
        id = machine::RegistryStore::kUsers;
    else if (handle != HKEY_CLASSES_ROOT)
        return ERROR_INVALID_HANDLE;
    std::shared_ptr<machine::RegistryStore> store;
    LONG error = machine::MachineRegistry(store);
    if (error != ERROR_SUCCESS)
        return error;
    if (handle == HKEY_CLASSES_ROOT) {
        // The machine's classes; this machine keeps no per-user classes.
        error = store->FindKey(machine::RegistryStore::kLocalMachine,
                               machine::SplitStorePath(machine::kClassesKey), id);
        if (error != ERROR_SUCCESS)
            return error;
    }
    out = {store, id, kAllKeyRights};
    return ERROR_SUCCESS;
}
} // namespace

LONG ResolveKey(HKEY handle, OpenKey& out) {
    uintptr_t value = reinterpret_cast<uintptr_t>(handle);
    if (value >= 0xFFFFFFFF80000000u)
        return ResolvePredefined(handle, out);
    std::lock_guard lock(gMutex);
    auto it = gHandles.find(value);
    if (it == gHandles.end())
        return ERROR_INVALID_HANDLE;
    out = it->second;
    return ERROR_SUCCESS;
}

LONG ResolveKeyWithAccess(HKEY handle, REGSAM needed, OpenKey& out) {
    LONG error = ResolveKey(handle, out);
    if (error == ERROR_SUCCESS && (out.access & needed) != needed)
        error = ERROR_ACCESS_DENIED;
    return error;
}

HKEY AddHandle(const OpenKey& key) {
    std::lock_guard lock(gMutex);
    uintptr_t value = gNextHandle;
    gNextHandle += kHandleStep;
    gHandles.emplace(value, key);
    return reinterpret_cast<HKEY>(value);
}

LONG RemoveHandle(HKEY handle) {
    uintptr_t value = reinterpret_cast<uintptr_t>(handle);
    if (handle == HKEY_LOCAL_MACHINE || handle == HKEY_CURRENT_USER || handle == HKEY_USERS ||
        handle == HKEY_CLASSES_ROOT)
        return ERROR_SUCCESS;
    std::lock_guard lock(gMutex);
    return gHandles.erase(value) == 1 ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

LONG SplitSubKey(const char* subKey, std::vector<std::string>& names) {
    names.clear();
    if (subKey == nullptr)
        return ERROR_SUCCESS;
    size_t length = std::strlen(subKey);
    if (length > 0 && subKey[length - 1] == '\\')
        --length;
    if (length == 0)
        return ERROR_SUCCESS;
    size_t start = 0;
    while (start <= length) {
        const char* end =
            static_cast<const char*>(std::memchr(subKey + start, '\\', length - start));
        size_t stop = end ? static_cast<size_t>(end - subKey) : length;
        if (stop == start)
            return ERROR_BAD_PATHNAME;
        names.emplace_back(subKey + start, stop - start);
        start = stop + 1;
    }
    return ERROR_SUCCESS;
}

REGSAM NormaliseAccess(REGSAM desired) {
    REGSAM rights = desired & (kAllKeyRights | STANDARD_RIGHTS_ALL);
    if (desired & GENERIC_READ)
        rights |= KEY_READ;
    if (desired & GENERIC_WRITE)
        rights |= KEY_WRITE;
    if (desired & GENERIC_EXECUTE)
        rights |= KEY_READ;
    if (desired & (GENERIC_ALL | MAXIMUM_ALLOWED))
        rights |= KEY_ALL_ACCESS;
    return rights;
}

} // namespace zk::advapi32
