// One-line text for the VM's files: control characters and the backslash written as escapes.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zk::hypervisor {

// \\, \n, \r, \t, and \xHH for every other byte below 0x20 and for 0x7F; other bytes stay.
std::string EscapeControl(std::string_view text);
// The inverse; nullopt for a malformed escape.
std::optional<std::string> UnescapeControl(std::string_view text);

} // namespace zk::hypervisor
