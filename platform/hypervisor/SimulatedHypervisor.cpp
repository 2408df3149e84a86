#include "platform/hypervisor/SimulatedHypervisor.h"

#include <algorithm>
#include <cstring>
#include <exception>

#include "platform/hypervisor/RpciServer.h"
#include "platform/hypervisor/VmFiles.h"

namespace zk::hypervisor {

namespace {

// The register protocol as the hypervisor knows it.
constexpr uint32_t MAGIC = 0x52784A71;
constexpr uint16_t LOW_BANDWIDTH_PORT = 0x4A62;
constexpr uint16_t HIGH_BANDWIDTH_PORT = 0x4A63;
constexpr uint16_t MESSAGE_COMMAND = 0x1E;

enum SubCommand : uint16_t {
    OPEN = 0,
    SEND_SIZE = 1,
    SEND_PAYLOAD = 2,
    RECEIVE_SIZE = 3,
    RECEIVE_PAYLOAD = 4,
    RECEIVE_STATUS = 5,
    CLOSE = 6,
};

enum Status : uint16_t {
    NO_STATUS = 0,
    OK = 0x0001,
    HAS_REPLY = 0x0002,
    CHECKPOINT = 0x0010,
    HIGH_BANDWIDTH = 0x0080,
};

constexpr uint32_t RPCI_PROTOCOL = 0x49435052;
constexpr uint32_t COOKIE_REQUEST = 0x80000000;
constexpr uint16_t REPLY_SIZE_TYPE = 1;
constexpr uint16_t REPLY_PAYLOAD_TYPE = 2;
constexpr size_t MAX_CHANNELS = 8;
// Larger messages are refused at their size step.
constexpr uint64_t MAX_MESSAGE_LENGTH = 1 << 20;

uint16_t HighHalf(uint64_t value) {
    return static_cast<uint16_t>(value >> 16);
}
uint16_t LowHalf(uint64_t value) {
    return static_cast<uint16_t>(value);
}

uint64_t WithHighHalf(uint64_t value, uint16_t high) {
    return (uint64_t{high} << 16) | LowHalf(value);
}

} // namespace

SimulatedHypervisor::SimulatedHypervisor() : SimulatedHypervisor(VmDirectory) {}

SimulatedHypervisor::SimulatedHypervisor(std::function<std::filesystem::path()> vmDirectory)
    : vmDirectory_(std::move(vmDirectory)), cookies_(std::random_device{}()) {}

size_t SimulatedHypervisor::OpenChannels() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return channels_.size();
}

void SimulatedHypervisor::OnBackdoor(PortCall call, GuestRegisters& registers) {
    std::lock_guard<std::mutex> lock(mutex_);
    switch (call) {
    case PortCall::Exchange:
        Exchange(registers);
        break;
    case PortCall::StreamOut:
        StreamOut(registers);
        break;
    case PortCall::StreamIn:
        StreamIn(registers);
        break;
    }
}

std::optional<Fault> SimulatedHypervisor::Take(FaultKind kind, uint32_t step) {
    // A faults file that cannot be read switches nothing on.
    try {
        return TakeFault(vmDirectory_(), kind, step);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

bool SimulatedHypervisor::Checkpointed(Channel& channel) {
    return Take(FaultKind::Checkpoint, channel.steps).has_value();
}

bool SimulatedHypervisor::OffersHighBandwidth(const Channel& channel, size_t length) {
    // With nothing to transfer the offer changes nothing, so no fault is spent on it.
    return length == 0 || !Take(FaultKind::NoHighBandwidth, channel.steps);
}

SimulatedHypervisor::Channel* SimulatedHypervisor::Find(uint64_t dx, uint64_t cookie1,
                                                        uint64_t cookie2) {
    auto it = channels_.find(HighHalf(dx));
    if (it == channels_.end() || it->second.cookie1 != static_cast<uint32_t>(cookie1) ||
        it->second.cookie2 != static_cast<uint32_t>(cookie2))
        return nullptr;
    return &it->second;
}

void SimulatedHypervisor::Exchange(GuestRegisters& registers) {
    if (static_cast<uint32_t>(registers.ax) != MAGIC ||
        LowHalf(registers.dx) != LOW_BANDWIDTH_PORT || LowHalf(registers.cx) != MESSAGE_COMMAND) {
        registers.cx = WithHighHalf(registers.cx, NO_STATUS);
        return;
    }
    uint16_t subCommand = HighHalf(registers.cx);
    if (subCommand == OPEN) {
        Open(registers);
        return;
    }
    uint16_t status = NO_STATUS;
    Channel* channel = Find(registers.dx, registers.si, registers.di);
    if (channel != nullptr) {
        ++channel->steps;
        switch (subCommand) {
        case SEND_SIZE:
            status = SendSize(*channel, registers.bx);
            break;
        case SEND_PAYLOAD:
            status = SendPayload(*channel, registers.bx);
            break;
        case RECEIVE_SIZE:
            status = ReceiveSize(*channel, registers);
            break;
        case RECEIVE_PAYLOAD:
            status = ReceivePayload(*channel, registers);
            break;
        case RECEIVE_STATUS:
            status = ReceiveStatus(*channel, registers.bx);
            break;
        case CLOSE:
            channels_.erase(HighHalf(registers.dx));
            status = OK;
            break;
        default:
            break;
        }
    }
    registers.cx = WithHighHalf(registers.cx, status);
}

void SimulatedHypervisor::Open(GuestRegisters& registers) {
    uint32_t protocol = static_cast<uint32_t>(registers.bx) & ~COOKIE_REQUEST;
    uint16_t status = NO_STATUS;
    if (protocol == RPCI_PROTOCOL && channels_.size() < MAX_CHANNELS &&
        !Take(FaultKind::RefuseOpen, 1)) {
        uint16_t id = 0;
        while (channels_.count(id) != 0)
            ++id;
        Channel channel;
        channel.cookie1 = static_cast<uint32_t>(cookies_());
        channel.cookie2 = static_cast<uint32_t>(cookies_());
        channel.steps = 1;
        registers.dx = WithHighHalf(registers.dx, id);
        registers.si = channel.cookie1;
        registers.di = channel.cookie2;
        channels_.emplace(id, channel);
        status = OK;
    }
    registers.cx = WithHighHalf(registers.cx, status);
}

uint16_t SimulatedHypervisor::SendSize(Channel& channel, uint64_t length) {
    // A new message may follow a reply the guest never read; it may not cut into an exchange.
    if ((channel.phase != Phase::Idle && channel.phase != Phase::ReplyWaiting) ||
        length > MAX_MESSAGE_LENGTH)
        return NO_STATUS;
    channel.reply.clear();
    channel.delivered = 0;
    channel.message.clear();
    channel.messageLength = static_cast<uint32_t>(length);
    channel.highBandwidth = OffersHighBandwidth(channel, length);
    channel.phase = Phase::Sending;
    if (length == 0)
        Complete(channel);
    return OK | (channel.highBandwidth ? HIGH_BANDWIDTH : NO_STATUS);
}

uint16_t SimulatedHypervisor::SendPayload(Channel& channel, uint64_t word) {
    if (channel.phase != Phase::Sending)
        return NO_STATUS;
    if (Checkpointed(channel)) {
        channel.phase = Phase::Idle;
        channel.message.clear();
        return CHECKPOINT;
    }
    size_t count = std::min<size_t>(4, channel.messageLength - channel.message.size());
    for (size_t i = 0; i < count; ++i)
        channel.message += static_cast<char>(word >> (8 * i));
    if (channel.message.size() == channel.messageLength)
        Complete(channel);
    return OK;
}

void SimulatedHypervisor::Complete(Channel& channel) {
    std::string_view command = channel.message;
    if (!command.empty() && command.back() == '\0')
        command.remove_suffix(1);
    try {
        std::filesystem::path vmDirectory = vmDirectory_();
        std::optional<Fault> chosen;
        // The log's replies are never read, so a chosen reply is kept for a command whose is.
        if (RpciCommandWord(command) != "log")
            chosen = Take(FaultKind::Reply, channel.steps);
        channel.reply = chosen ? chosen->reply : ExecuteRpci(command, vmDirectory);
    } catch (const std::exception& e) {
        channel.reply = std::string("0 VM state unavailable: ") + e.what();
    }
    channel.message.clear();
    channel.phase = Phase::ReplyWaiting;
}

uint16_t SimulatedHypervisor::ReceiveSize(Channel& channel, GuestRegisters& registers) {
    if (channel.phase == Phase::Idle) {
        registers.bx = 0;
        return OK;
    }
    if (channel.phase != Phase::ReplyWaiting)
        return NO_STATUS;
    channel.delivered = 0;
    channel.highBandwidth = OffersHighBandwidth(channel, channel.reply.size());
    channel.phase = channel.reply.empty() ? Phase::ReplyDelivered : Phase::Receiving;
    registers.bx = channel.reply.size();
    registers.dx = WithHighHalf(registers.dx, REPLY_SIZE_TYPE);
    return OK | HAS_REPLY | (channel.highBandwidth ? HIGH_BANDWIDTH : NO_STATUS);
}

uint16_t SimulatedHypervisor::ReceivePayload(Channel& channel, GuestRegisters& registers) {
    if (registers.bx == 0)
        return Abort(channel);
    if (registers.bx != 1 || channel.phase != Phase::Receiving)
        return NO_STATUS;
    if (Checkpointed(channel)) {
        channel.phase = Phase::ReplyWaiting;
        channel.delivered = 0;
        return CHECKPOINT;
    }
    size_t count = std::min<size_t>(4, channel.reply.size() - channel.delivered);
    uint64_t word = 0;
    for (size_t i = 0; i < count; ++i)
        word |= uint64_t{static_cast<uint8_t>(channel.reply[channel.delivered + i])} << (8 * i);
    channel.delivered += count;
    if (channel.delivered == channel.reply.size())
        channel.phase = Phase::ReplyDelivered;
    registers.bx = word;
    registers.dx = WithHighHalf(registers.dx, REPLY_PAYLOAD_TYPE);
    return OK;
}

uint16_t SimulatedHypervisor::ReceiveStatus(Channel& channel, uint64_t bx) {
    if (bx == 0)
        return Abort(channel);
    if (bx != 1 || channel.phase != Phase::ReplyDelivered)
        return NO_STATUS;
    if (Checkpointed(channel)) {
        channel.phase = Phase::ReplyWaiting;
        channel.delivered = 0;
        return CHECKPOINT;
    }
    channel.reply.clear();
    channel.delivered = 0;
    channel.phase = Phase::Idle;
    return OK;
}

uint16_t SimulatedHypervisor::Abort(Channel& channel) {
    if (channel.phase == Phase::Idle || channel.phase == Phase::Sending)
        return NO_STATUS;
    channel.reply.clear();
    channel.delivered = 0;
    channel.phase = Phase::Idle;
    return OK;
}

void SimulatedHypervisor::StreamOut(GuestRegisters& registers) {
    uint16_t status = NO_STATUS;
    // Out: SI is the guest's data, DI the second cookie, BP the first.
    Channel* channel = nullptr;
    if (static_cast<uint32_t>(registers.ax) == MAGIC &&
        LowHalf(registers.dx) == HIGH_BANDWIDTH_PORT && LowHalf(registers.bx) == 0)
        channel = Find(registers.dx, registers.bp, registers.di);
    if (channel != nullptr) {
        ++channel->steps;
        size_t missing = channel->messageLength - channel->message.size();
        if (channel->phase == Phase::Sending && channel->highBandwidth && registers.cx != 0 &&
            registers.cx <= missing && registers.si != 0) {
            if (Checkpointed(*channel)) {
                channel->phase = Phase::Idle;
                channel->message.clear();
                status = CHECKPOINT;
            } else {
                channel->message.append(reinterpret_cast<const char*>(registers.si), registers.cx);
                // As REP OUTSB leaves them: the count used up, the source advanced.
                registers.si += registers.cx;
                registers.cx = 0;
                if (channel->message.size() == channel->messageLength)
                    Complete(*channel);
                status = OK;
            }
        }
    }
    registers.bx = uint64_t{status} << 16;
}

void SimulatedHypervisor::StreamIn(GuestRegisters& registers) {
    uint16_t status = NO_STATUS;
    // In: DI is the guest's buffer, SI the first cookie, BP the second.
    Channel* channel = nullptr;
    if (static_cast<uint32_t>(registers.ax) == MAGIC &&
        LowHalf(registers.dx) == HIGH_BANDWIDTH_PORT && LowHalf(registers.bx) == 0)
        channel = Find(registers.dx, registers.si, registers.bp);
    if (channel != nullptr) {
        ++channel->steps;
        size_t missing = channel->reply.size() - channel->delivered;
        if (channel->phase == Phase::Receiving && channel->highBandwidth && registers.cx != 0 &&
            registers.cx <= missing && registers.di != 0) {
            if (Checkpointed(*channel)) {
                channel->phase = Phase::ReplyWaiting;
                channel->delivered = 0;
                status = CHECKPOINT;
            } else {
                std::memcpy(reinterpret_cast<void*>(registers.di),
                            channel->reply.data() + channel->delivered, registers.cx);
                channel->delivered += registers.cx;
                registers.di += registers.cx;
                registers.cx = 0;
                if (channel->delivered == channel->reply.size())
                    channel->phase = Phase::ReplyDelivered;
                status = OK;
            }
        }
    }
    registers.bx = uint64_t{status} << 16;
}

} // namespace zk::hypervisor
