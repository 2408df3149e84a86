#include "platform/hypervisor/VmLog.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <stdexcept>
#include <sys/file.h>
#include <unistd.h>

#include "platform/hypervisor/TextEscape.h"

namespace zk::hypervisor {

std::string RecordLineText(std::string_view record) {
    while (!record.empty() && record.back() == '\0')
        record.remove_suffix(1);
    if (!record.empty() && record.back() == '\n') {
        record.remove_suffix(1);
        if (!record.empty() && record.back() == '\r')
            record.remove_suffix(1);
    }
    return EscapeControl(record);
}

std::string FormatVmLogTime(std::chrono::system_clock::time_point time) {
    using namespace std::chrono;
    auto sinceEpoch = time.time_since_epoch();
    auto seconds = floor<std::chrono::seconds>(sinceEpoch);
    auto milliseconds = duration_cast<std::chrono::milliseconds>(sinceEpoch - seconds).count();
    std::time_t whole = static_cast<std::time_t>(seconds.count());
    std::tm utc{};
    gmtime_r(&whole, &utc);
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900,
                  utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec,
                  static_cast<int>(milliseconds));
    return text;
}

void AppendVmLogRecord(const std::filesystem::path& logFile, std::string_view record) {
    std::string line =
        FormatVmLogTime(std::chrono::system_clock::now()) + " " + RecordLineText(record) + "\n";
    int fd = open(logFile.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        throw std::runtime_error("vm log " + logFile.string() + ": " + std::strerror(errno));
    // The lock keeps a long line of one process from interleaving with another's.
    int failure = 0;
    if (flock(fd, LOCK_EX) != 0)
        failure = errno;
    size_t written = 0;
    while (failure == 0 && written < line.size()) {
        ssize_t n = write(fd, line.data() + written, line.size() - written);
        if (n < 0 && errno != EINTR)
            failure = errno;
        else if (n > 0)
            written += static_cast<size_t>(n);
    }
    close(fd);
    if (failure != 0)
        throw std::runtime_error("vm log " + logFile.string() + ": " + std::strerror(failure));
}

} // namespace zk::hypervisor
