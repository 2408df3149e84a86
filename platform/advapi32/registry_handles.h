// Registry key handles of this process, shared by the registry functions and by other parts of
// the layer that keep their state in the registry.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <windows.h>

#include "platform/machine/RegistryStore.h"

namespace zk::advapi32 {

struct OpenKey {
    std::shared_ptr<machine::RegistryStore> store;
    machine::KeyId id = 0;
    REGSAM access = 0; // KEY_* rights the handle was opened with (predefined keys have all)
};

// What a handle stands for: a predefined key (HKEY_LOCAL_MACHINE, ...) on this process's
// machine, or a key opened before. ERROR_INVALID_HANDLE for anything else.
LONG ResolveKey(HKEY handle, OpenKey& out);
// ResolveKey for a call that needs the `needed` rights: ERROR_ACCESS_DENIED when the handle
// lacks any of them.
LONG ResolveKeyWithAccess(HKEY handle, REGSAM needed, OpenKey& out);

// A new handle for an open key.
HKEY AddHandle(const OpenKey& key);
// ERROR_INVALID_HANDLE unless `handle` was handed out by AddHandle and is still open; closing a
// predefined key succeeds and does nothing.
LONG RemoveHandle(HKEY handle);

// The names of a subkey path. A path that begins with a backslash or holds an empty name is
// refused with ERROR_BAD_PATHNAME; one trailing backslash is allowed.
LONG SplitSubKey(const char* subKey, std::vector<std::string>& names);

// KEY_* rights asked for, with the generic rights mapped.
REGSAM NormaliseAccess(REGSAM desired);

} // namespace zk::advapi32
