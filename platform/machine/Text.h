// Unicode helpers of the Win32 layer: the ANSI code page is UTF-8, Windows strings are UTF-16.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zk::machine {

// Decodes UTF-8 into code points. With `strict`, any invalid sequence (stray continuation byte,
// overlong form, surrogate, value above U+10FFFF, truncated sequence) makes it return false;
// otherwise each maximal invalid subsequence becomes U+FFFD.
bool DecodeUtf8(std::string_view text, std::u32string& out, bool strict);

std::string EncodeUtf8(std::u32string_view text);

// UTF-16 code units; unpaired surrogates decode to U+FFFD.
std::u16string ToUtf16(std::u32string_view text);
std::u32string FromUtf16(std::u16string_view text);

// Little-endian byte forms of UTF-16, as the registry stores strings.
std::vector<uint8_t> Utf8ToUtf16Bytes(std::string_view text);
std::string Utf16BytesToUtf8(const uint8_t* data, size_t size);

// The form names are compared in (registry keys and values, environment names, C: file names):
// upper case, as Windows compares them.
std::string FoldName(std::string_view utf8);
bool NamesEqual(std::string_view a, std::string_view b);

} // namespace zk::machine
