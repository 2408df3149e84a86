// The simulated hypervisor: the host side of the message channel's register protocol, serving
// RPCI commands against the VM state of the machine.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <string>

#include "platform/hypervisor/Faults.h"
#include "platform/hypervisor/HypervisorPort.h"

namespace zk::hypervisor {

class SimulatedHypervisor : public Hypervisor {
public:
    // Channels live in this object; variables, the log and faults in the directory that
    // `vmDirectory` names when asked (the machine's vm/ folder by default).
    SimulatedHypervisor();
    explicit SimulatedHypervisor(std::function<std::filesystem::path()> vmDirectory);

    void OnBackdoor(PortCall call, GuestRegisters& registers) override;

    // Channels open at the moment (a guest that forgets to close leaves one behind).
    size_t OpenChannels() const;

private:
    enum class Phase {
        Idle,           // nothing under way: a send or an empty receive may start
        Sending,        // size given, payload coming
        ReplyWaiting,   // the command's reply waits for its size step
        Receiving,      // reply bytes going out
        ReplyDelivered, // every byte out, the status step is due
    };

    struct Channel {
        uint32_t cookie1 = 0;
        uint32_t cookie2 = 0;
        uint32_t steps = 0; // backdoor calls on this channel, the open included
        Phase phase = Phase::Idle;
        bool highBandwidth = false; // offered by the last size step
        uint32_t messageLength = 0;
        std::string message;
        std::string reply;
        size_t delivered = 0;
    };

    void Exchange(GuestRegisters& registers);
    void Open(GuestRegisters& registers);
    uint16_t SendSize(Channel& channel, uint64_t length);
    uint16_t SendPayload(Channel& channel, uint64_t word);
    uint16_t ReceiveSize(Channel& channel, GuestRegisters& registers);
    uint16_t ReceivePayload(Channel& channel, GuestRegisters& registers);
    uint16_t ReceiveStatus(Channel& channel, uint64_t bx);
    uint16_t Abort(Channel& channel);
    void StreamOut(GuestRegisters& registers);
    void StreamIn(GuestRegisters& registers);

    Channel* Find(uint64_t dx, uint64_t cookie1, uint64_t cookie2);
    bool Checkpointed(Channel& channel);
    bool OffersHighBandwidth(const Channel& channel, size_t length);
    void Complete(Channel& channel);
    std::optional<Fault> Take(FaultKind kind, uint32_t step);

    std::function<std::filesystem::path()> vmDirectory_;
    mutable std::mutex mutex_;
    std::map<uint16_t, Channel> channels_;
    std::mt19937 cookies_;
};

} // namespace zk::hypervisor
