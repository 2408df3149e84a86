// The property settings of an installation's command line, read as Windows Installer reads them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <windows.h>

namespace zk::msi {

struct PropertySetting {
    std::string name;
    std::string value;
};

// "NAME=value NAME="value with blanks" NAME=""": settings separated by blanks; a value in double
// quotes may hold blanks, equals signs and doubled quotes (one quote each). A later setting of a
// name replaces the earlier one. ERROR_INVALID_COMMAND_LINE for a word without "=", an empty or
// malformed name, an unterminated quote, text straight after a closing quote, or a quote inside an
// unquoted value; `settings` is then left empty.
UINT ParseCommandLine(std::string_view commandLine, std::vector<PropertySetting>& settings);

} // namespace zk::msi
