// Where the machine keeps what it knows about itself, under HKEY_LOCAL_MACHINE.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zk::machine {

inline constexpr const char* kEnvironmentKey =
    "SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment";
inline constexpr const char* kComputerNameKey =
    "SYSTEM\\CurrentControlSet\\Control\\ComputerName\\ComputerName";
inline constexpr const char* kProductOptionsKey =
    "SYSTEM\\CurrentControlSet\\Control\\ProductOptions";
inline constexpr const char* kCurrentVersionKey = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";
inline constexpr const char* kSystemCertificatesKey = "SOFTWARE\\Microsoft\\SystemCertificates";
inline constexpr const char* kClassesKey = "SOFTWARE\\Classes";
inline constexpr const char* kSimulationKey = "SOFTWARE\\ZkMachine";

// Splits a well-formed key path ("A\\B\\C") into its names; empty names are dropped.
std::vector<std::string> SplitStorePath(std::string_view path);

} // namespace zk::machine
