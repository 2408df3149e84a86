// The port the Linux build's backdoor calls land on: the guest's register record goes to the
// simulated hypervisor, or to a scripted one that a unit test installed.
#pragma once

#include <cstdint>

namespace zk::hypervisor {

// The guest's general registers as one backdoor call leaves them for the hypervisor and finds them
// afterwards; the same layout as the guest's own record.
struct GuestRegisters {
    uint64_t ax;
    uint64_t bx;
    uint64_t cx;
    uint64_t dx;
    uint64_t si;
    uint64_t di;
    uint64_t bp;
};

enum class PortCall {
    Exchange,  // IN on the low-bandwidth port
    StreamIn,  // REP INSB: CX bytes from the hypervisor to the guest memory at DI
    StreamOut, // REP OUTSB: CX bytes from the guest memory at SI to the hypervisor
};

// What sits behind the port. The simulation is one; tests script others.
class Hypervisor {
public:
    virtual ~Hypervisor() = default;
    // Answers one call by rewriting the registers, as the hypervisor does before the guest resumes.
    virtual void OnBackdoor(PortCall call, GuestRegisters& registers) = 0;
};

// Hands one backdoor call to the installed hypervisor.
void HandleBackdoor(PortCall call, GuestRegisters& registers);

// Test-only: routes every backdoor call of this process to `hypervisor` until it is called again
// with null, which brings the simulation back. The caller keeps ownership.
void SetHypervisorForTests(Hypervisor* hypervisor);

} // namespace zk::hypervisor
