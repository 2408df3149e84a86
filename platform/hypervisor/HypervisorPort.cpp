#include "platform/hypervisor/HypervisorPort.h"

#include <atomic>

#include "platform/hypervisor/SimulatedHypervisor.h"

namespace zk::hypervisor {

namespace {
std::atomic<Hypervisor*> g_scripted{nullptr};

SimulatedHypervisor& Simulation() {
    static SimulatedHypervisor simulation;
    return simulation;
}
} // namespace

void HandleBackdoor(PortCall call, GuestRegisters& registers) {
    if (Hypervisor* scripted = g_scripted.load())
        scripted->OnBackdoor(call, registers);
    else
        Simulation().OnBackdoor(call, registers);
}

void SetHypervisorForTests(Hypervisor* hypervisor) {
    g_scripted.store(hypervisor);
}

} // namespace zk::hypervisor
