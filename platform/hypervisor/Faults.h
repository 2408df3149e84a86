// Faults a tester switches on for the simulated hypervisor, kept in vm/faults so that every process
// on the machine sees them and uses up the same count.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zk::hypervisor {

enum class FaultKind {
    NoHighBandwidth, // a size step does not offer the high-bandwidth port
    Checkpoint,      // a payload, transfer or receive-status step answers MSG_CHECKPOINT
    RefuseOpen,      // an open try is refused
    Reply,           // a command other than "log" is answered with a chosen text, not carried out
};

// Steps are the backdoor calls of one channel, counted from its open (step 1).
constexpr uint32_t ANY_STEP = 0;

struct Fault {
    FaultKind kind = FaultKind::Checkpoint;
    uint32_t step = ANY_STEP; // fires only at this step of a channel, or at any step
    uint32_t count = 1;       // times left to fire; a fault is gone when it reaches 0
    std::string reply;        // Reply only
};

std::string_view FaultName(FaultKind kind);
std::optional<FaultKind> FaultKindFromName(std::string_view name);

// One line of the faults file, without its newline: "checkpoint step=3 count=5",
// "reply count=1 text=0 Boom" (text last, escaped).
std::string FormatFault(const Fault& fault);
std::optional<Fault> ParseFault(std::string_view line);

// Switches a fault on; one of the same kind and step is replaced.
void AddFault(const std::filesystem::path& vmDirectory, const Fault& fault);
void ClearFaults(const std::filesystem::path& vmDirectory);
std::vector<Fault> ListFaults(const std::filesystem::path& vmDirectory);
// Uses up one count of the first fault of `kind` that fires at `step` and returns it (with the
// count it had), or nullopt when none does. Atomic across processes.
std::optional<Fault> TakeFault(const std::filesystem::path& vmDirectory, FaultKind kind,
                               uint32_t step);

} // namespace zk::hypervisor
