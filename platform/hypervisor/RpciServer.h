// The RPCI commands the hypervisor serves: "info-get", "info-set" and "log".
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace zk::hypervisor {

// Carries out one command (its trailing NUL, if any, already dropped) against the VM state in
// `vmDirectory` and returns the reply text: "1 ..." on success, "0 ..." on failure.
std::string ExecuteRpci(std::string_view command, const std::filesystem::path& vmDirectory);

// The command word: the text before the first blank.
std::string_view RpciCommandWord(std::string_view command);

} // namespace zk::hypervisor
