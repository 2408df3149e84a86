// Lowercase hexadecimal text of bytes, most significant nibble first.
#pragma once

#include <cstddef>

#include <windows.h>

// Writes the hex text of `count` bytes and its NUL into `out` (room for `outSize` characters) and
// returns `out`; null, without writing, when the text and its NUL do not fit.
char* BytesToHex(const BYTE* bytes, size_t count, char* out, size_t outSize);
wchar_t* BytesToHexW(const BYTE* bytes, size_t count, wchar_t* out, size_t outSize);

// The 64-character text of a 32-byte SHA-256 digest; `outSize` must be at least 65.
bool Sha256ToHex(const BYTE* digest, char* out, size_t outSize);
