// The hypervisor's log, vm/vm.log: one line per record, "<UTC time> <text>", oldest first.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>

namespace zk::hypervisor {

// A record as its line shows it: trailing NULs and one trailing newline dropped, every other
// control character escaped, so that one record is always one line.
std::string RecordLineText(std::string_view record);

// "2024-03-05T14:07:09.123Z"
std::string FormatVmLogTime(std::chrono::system_clock::time_point time);

// Appends one line; safe against other processes appending at the same time. Throws
// std::runtime_error when the file cannot be written.
void AppendVmLogRecord(const std::filesystem::path& logFile, std::string_view record);

} // namespace zk::hypervisor
