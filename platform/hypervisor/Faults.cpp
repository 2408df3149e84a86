#include "platform/hypervisor/Faults.h"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <stdexcept>
#include <sys/file.h>
#include <unistd.h>

#include "platform/hypervisor/TextEscape.h"
#include "platform/hypervisor/VmFiles.h"

namespace zk::hypervisor {

namespace {

struct NamedKind {
    FaultKind kind;
    std::string_view name;
};

constexpr NamedKind KINDS[] = {
    {FaultKind::NoHighBandwidth, "no-high-bandwidth"},
    {FaultKind::Checkpoint, "checkpoint"},
    {FaultKind::RefuseOpen, "refuse-open"},
    {FaultKind::Reply, "reply"},
};

[[noreturn]] void Fail(const std::string& what, int error) {
    throw std::runtime_error("hypervisor faults: " + what + ": " + std::strerror(error));
}

// Every reader and writer of the faults file holds this lock, so a count is never used twice. The
// file itself is replaced by a rename, so it is never seen half-written.
class FaultsLock {
public:
    explicit FaultsLock(const std::filesystem::path& vmDirectory) {
        std::filesystem::path lockFile = vmDirectory / "faults.lock";
        fd_ = open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (fd_ < 0)
            Fail(lockFile.string(), errno);
        while (flock(fd_, LOCK_EX) != 0) {
            if (errno != EINTR) {
                int error = errno;
                close(fd_);
                Fail("lock", error);
            }
        }
    }
    ~FaultsLock() { close(fd_); }
    FaultsLock(const FaultsLock&) = delete;
    FaultsLock& operator=(const FaultsLock&) = delete;

private:
    int fd_ = -1;
};

bool ParseNumber(std::string_view text, uint32_t& out) {
    if (text.empty())
        return false;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out);
    return error == std::errc() && end == text.data() + text.size();
}

std::vector<Fault> ReadFaults(const std::filesystem::path& file) {
    std::vector<Fault> faults;
    std::ifstream in(file);
    std::string line;
    // A line that does not parse (a hand edit gone wrong) switches nothing on.
    while (std::getline(in, line))
        if (std::optional<Fault> fault = ParseFault(line))
            faults.push_back(*fault);
    return faults;
}

void WriteFaults(const std::filesystem::path& vmDirectory, const std::vector<Fault>& faults) {
    std::filesystem::path file = FaultsPath(vmDirectory);
    if (faults.empty()) {
        std::error_code ignored;
        std::filesystem::remove(file, ignored);
        return;
    }
    std::string text;
    for (const Fault& fault : faults)
        text += FormatFault(fault) + "\n";
    std::filesystem::path next = vmDirectory / ("faults.new." + std::to_string(getpid()));
    int fd = open(next.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        Fail(next.string(), errno);
    size_t written = 0;
    int failure = 0;
    while (failure == 0 && written < text.size()) {
        ssize_t n = write(fd, text.data() + written, text.size() - written);
        if (n < 0 && errno != EINTR)
            failure = errno;
        else if (n > 0)
            written += static_cast<size_t>(n);
    }
    if (close(fd) != 0 && failure == 0)
        failure = errno;
    if (failure == 0 && rename(next.c_str(), file.c_str()) != 0)
        failure = errno;
    if (failure != 0) {
        unlink(next.c_str());
        Fail(file.string(), failure);
    }
}

bool FiresAt(const Fault& fault, FaultKind kind, uint32_t step) {
    return fault.kind == kind && fault.count > 0 && (fault.step == ANY_STEP || fault.step == step);
}

} // namespace

std::string_view FaultName(FaultKind kind) {
    for (const NamedKind& named : KINDS)
        if (named.kind == kind)
            return named.name;
    return "unknown";
}

std::optional<FaultKind> FaultKindFromName(std::string_view name) {
    for (const NamedKind& named : KINDS)
        if (named.name == name)
            return named.kind;
    return std::nullopt;
}

std::string FormatFault(const Fault& fault) {
    std::string line(FaultName(fault.kind));
    if (fault.step != ANY_STEP)
        line += " step=" + std::to_string(fault.step);
    line += " count=" + std::to_string(fault.count);
    if (fault.kind == FaultKind::Reply)
        line += " text=" + EscapeControl(fault.reply);
    return line;
}

std::optional<Fault> ParseFault(std::string_view line) {
    size_t blank = line.find(' ');
    std::optional<FaultKind> kind = FaultKindFromName(line.substr(0, blank));
    if (!kind)
        return std::nullopt;
    Fault fault;
    fault.kind = *kind;
    bool hasText = false;
    std::string_view rest = blank == std::string_view::npos ? "" : line.substr(blank + 1);
    while (!rest.empty()) {
        if (rest.starts_with("text=")) {
            std::optional<std::string> text = UnescapeControl(rest.substr(5));
            if (!text)
                return std::nullopt;
            fault.reply = *text;
            hasText = true;
            break;
        }
        size_t end = rest.find(' ');
        std::string_view word = rest.substr(0, end);
        rest = end == std::string_view::npos ? "" : rest.substr(end + 1);
        if (word.starts_with("step=")) {
            if (!ParseNumber(word.substr(5), fault.step) || fault.step == ANY_STEP)
                return std::nullopt;
        } else if (word.starts_with("count=")) {
            if (!ParseNumber(word.substr(6), fault.count) || fault.count == 0)
                return std::nullopt;
        } else {
            return std::nullopt;
        }
    }
    if (hasText != (fault.kind == FaultKind::Reply))
        return std::nullopt;
    return fault;
}

void AddFault(const std::filesystem::path& vmDirectory, const Fault& fault) {
    FaultsLock lock(vmDirectory);
    std::vector<Fault> faults = ReadFaults(FaultsPath(vmDirectory));
    std::erase_if(faults, [&](const Fault& existing) {
        return existing.kind == fault.kind && existing.step == fault.step;
    });
    faults.push_back(fault);
    WriteFaults(vmDirectory, faults);
}

void ClearFaults(const std::filesystem::path& vmDirectory) {
    FaultsLock lock(vmDirectory);
    WriteFaults(vmDirectory, {});
}

std::vector<Fault> ListFaults(const std::filesystem::path& vmDirectory) {
    FaultsLock lock(vmDirectory);
    return ReadFaults(FaultsPath(vmDirectory));
}

std::optional<Fault> TakeFault(const std::filesystem::path& vmDirectory, FaultKind kind,
                               uint32_t step) {
    // Nearly every call of a run asks; without a faults file there is nothing to lock.
    std::error_code error;
    if (!std::filesystem::exists(FaultsPath(vmDirectory), error))
        return std::nullopt;
    FaultsLock lock(vmDirectory);
    std::vector<Fault> faults = ReadFaults(FaultsPath(vmDirectory));
    for (auto it = faults.begin(); it != faults.end(); ++it) {
        if (!FiresAt(*it, kind, step))
            continue;
        Fault taken = *it;
        if (--it->count == 0)
            faults.erase(it);
        WriteFaults(vmDirectory, faults);
        return taken;
    }
    return std::nullopt;
}

} // namespace zk::hypervisor
