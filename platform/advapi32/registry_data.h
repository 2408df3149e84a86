// How value data crosses the ANSI registry calls: strings are kept in UTF-16, as Windows keeps
// them, and handed in and out in the ANSI code page, with the sizes of that text.
#pragma once

#include <cstdint>
#include <vector>

#include <windows.h>

#include "platform/machine/RegistryStore.h"

namespace zk::advapi32 {

// The bytes to keep for data an ANSI caller wrote (`data` may be null only when `size` is 0).
std::vector<uint8_t> StoredValueData(DWORD type, const BYTE* data, DWORD size);

// Hands a value's data to an ANSI caller: `*size` becomes the size of the data, which is copied
// into `data` when one is given and the room `*size` held allows (ERROR_MORE_DATA otherwise). No
// `size` asks for nothing.
LONG CopyValueData(const machine::RegValue& value, LPBYTE data, LPDWORD size);

} // namespace zk::advapi32
