// Registry data as reg.exe reads it from a command line and prints it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <windows.h>

#include "platform/machine/RegistryStore.h"

namespace zkmachine {

// "REG_SZ", "reg_dword", ...: the six types reg add takes. False for any other word.
bool ParseRegType(const std::string& word, DWORD& type);
const char* RegTypeName(DWORD type);

// The bytes RegSetValueExA takes for `text` of `type` (strings in the ANSI code page, with their
// NULs; REG_MULTI_SZ items separated by the two characters \0). False, with a message, when the
// text is not data of that type.
bool ParseRegData(DWORD type, const std::string& text, std::vector<uint8_t>& bytes,
                  std::string& error);

// The data column of reg query.
std::string FormatRegData(const zk::machine::RegValue& value);

} // namespace zkmachine
