// One character at a time between wide text and the ANSI code page: UTF-8 in the Linux build, the
// system's code page on Windows. Formatting converts strings character by character, so that it
// never allocates and never cuts a character in two.
#pragma once

#include <cstddef>

namespace zkformat {

// Enough units for one character in either direction (a UTF-8 sequence is at most 4 bytes).
constexpr size_t kMaxCharUnits = 8;

// Reads one character of the NUL-terminated wide text at `source`, advancing it past the units
// used, and stores its narrow form in `out`. Returns the number of units stored, 0 at the NUL
// (which is not consumed). Never reads past the NUL; text that cannot be converted becomes the
// code page's replacement character.
size_t ReadWideAsNarrow(const wchar_t*& source, char (&out)[kMaxCharUnits]);

// The reverse: one character of NUL-terminated narrow text to its wide units.
size_t ReadNarrowAsWide(const char*& source, wchar_t (&out)[kMaxCharUnits]);

} // namespace zkformat
