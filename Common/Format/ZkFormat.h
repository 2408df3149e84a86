// The product's printf: Microsoft's conversions (%ws; %hs and %S narrow in wide formats; %lu a
// DWORD) plus z and ll, with C99's result (the length the whole text needs, -1 on a bad format)
// and C99's NUL rule (a non-zero size always gets a terminated, possibly cut, text). Both builds
// format through it, so format texts mean the same on Windows and Linux.
#pragma once

#include <cstdarg>
#include <cstddef>

int ZkFormatV(char* buffer, size_t size, const char* format, va_list arguments);
int ZkFormat(char* buffer, size_t size, const char* format, ...);
int ZkFormatWV(wchar_t* buffer, size_t count, const wchar_t* format, va_list arguments);
int ZkFormatW(wchar_t* buffer, size_t count, const wchar_t* format, ...);
