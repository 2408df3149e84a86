// Stand-ins for the hypervisor in the guest channel's tests: a register-level script that answers
// each backdoor call in turn and records what the guest sent, and an RPCI peer that follows the
// protocol and answers each command with a reply the test chooses.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "launcher/PlatformCallbacks.h"
#include "platform/hypervisor/HypervisorPort.h"

namespace zktest {

using zk::hypervisor::GuestRegisters;
using zk::hypervisor::PortCall;

// Installs `hypervisor` behind the backdoor for the lifetime of this object.
class HypervisorInstalled {
public:
    explicit HypervisorInstalled(zk::hypervisor::Hypervisor& hypervisor);
    ~HypervisorInstalled();
    HypervisorInstalled(const HypervisorInstalled&) = delete;
    HypervisorInstalled& operator=(const HypervisorInstalled&) = delete;
};

// One scripted answer. Low-bandwidth calls get `status` in CX's high half, `bx` in BX and `dxHigh`
// in DX's high half (and the cookies, when given); high-bandwidth transfers get `status` in BX's
// high half, and a stream-in writes `bytes` to the guest's memory at DI.
struct Answer {
    uint16_t status = 0;
    uint64_t bx = 0;
    uint16_t dxHigh = 0;
    std::optional<uint32_t> si;
    std::optional<uint32_t> di;
    std::string bytes;
};

// What the guest left in the registers, and for a stream-out the CX bytes at SI.
struct RecordedCall {
    PortCall call;
    GuestRegisters in;
    std::string streamed;

    uint16_t SubCommand() const { return static_cast<uint16_t>(in.cx >> 16); }
    uint16_t DxHigh() const { return static_cast<uint16_t>(in.dx >> 16); }
};

Answer WithStatus(uint16_t status);
Answer Ok();
Answer Refused();
Answer Checkpoint();
Answer Opened(uint16_t id, uint32_t cookie1, uint32_t cookie2);
Answer SizeAccepted(bool highBandwidth);
Answer ReplyWaiting(uint32_t length, bool highBandwidth);
Answer ReplyWord(const std::string& bytes); // up to four bytes, lowest first
Answer StreamedIn(const std::string& bytes);

class ScriptedHypervisor : public zk::hypervisor::Hypervisor {
public:
    ScriptedHypervisor& Then(const Answer& answer);
    void OnBackdoor(PortCall call, GuestRegisters& registers) override;

    // Every call so far. Calls beyond the script are recorded and refused.
    std::vector<RecordedCall> calls;
    bool ScriptUsedUp() const { return script_.empty(); }

private:
    std::deque<Answer> script_;
};

// A hypervisor that follows the protocol and answers every RPCI command with `answer(command)`.
// "log" commands are answered "1 " and kept in `logRecords` without their "log " word.
class RpciPeer : public zk::hypervisor::Hypervisor {
public:
    void OnBackdoor(PortCall call, GuestRegisters& registers) override;

    std::function<std::string(const std::string& command)> answer;
    bool highBandwidth = true;
    bool refuseClose = false; // for channels that did not carry a log record

    std::vector<std::string> commands; // non-log commands, every byte the guest sent
    std::vector<std::string> logRecords;
    int opened = 0;
    int closed = 0;

private:
    struct Channel {
        uint32_t expected = 0;
        std::string message;
        std::string reply;
        size_t delivered = 0;
        bool carriesLog = false;
    };
    uint16_t Exchange(GuestRegisters& registers);
    void Complete(Channel& channel);
    std::map<uint16_t, Channel> channels_;
    uint16_t nextId_ = 3;
};

// Heap callbacks that count what they hand out and can be told to fail.
struct CountingHeap {
    static PlatformCallbacks Callbacks();
    static void Reset();
    static inline int allocations = 0;
    static inline int releases = 0;
    static inline int live = 0; // handed out and not given back
    static inline std::vector<size_t> sizes;
    static inline int failFrom = -1; // allocation number (0-based) from which every one fails
};

} // namespace zktest
