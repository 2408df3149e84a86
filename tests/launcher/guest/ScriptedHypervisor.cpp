#include "tests/launcher/guest/ScriptedHypervisor.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "launcher/guest/MessageChannel.h"

namespace zktest {

namespace {
uint64_t WithHighHalf(uint64_t value, uint16_t high) {
    return (uint64_t{high} << 16) | (value & 0xFFFF);
}
} // namespace

HypervisorInstalled::HypervisorInstalled(zk::hypervisor::Hypervisor& hypervisor) {
    zk::hypervisor::SetHypervisorForTests(&hypervisor);
}

HypervisorInstalled::~HypervisorInstalled() {
    zk::hypervisor::SetHypervisorForTests(nullptr);
}

Answer WithStatus(uint16_t status) {
    Answer answer;
    answer.status = status;
    return answer;
}

Answer Ok() {
    return WithStatus(MSG_OK);
}
Answer Refused() {
    return Answer{};
}
Answer Checkpoint() {
    return WithStatus(MSG_CHECKPOINT);
}

Answer Opened(uint16_t id, uint32_t cookie1, uint32_t cookie2) {
    Answer answer = Ok();
    answer.dxHigh = id;
    answer.si = cookie1;
    answer.di = cookie2;
    return answer;
}

Answer SizeAccepted(bool highBandwidth) {
    return WithStatus(static_cast<uint16_t>(MSG_OK | (highBandwidth ? MSG_HIGH_BANDWIDTH : 0)));
}

Answer ReplyWaiting(uint32_t length, bool highBandwidth) {
    Answer answer = WithStatus(
        static_cast<uint16_t>(MSG_OK | MSG_HAS_REPLY | (highBandwidth ? MSG_HIGH_BANDWIDTH : 0)));
    answer.bx = length;
    answer.dxHigh = MSG_REPLY_SIZE_TYPE;
    return answer;
}

Answer ReplyWord(const std::string& bytes) {
    Answer answer = Ok();
    for (size_t i = 0; i < bytes.size() && i < 4; ++i)
        answer.bx |= uint64_t{static_cast<uint8_t>(bytes[i])} << (8 * i);
    answer.dxHigh = MSG_REPLY_PAYLOAD_TYPE;
    return answer;
}

Answer StreamedIn(const std::string& bytes) {
    Answer answer = Ok();
    answer.bytes = bytes;
    return answer;
}

ScriptedHypervisor& ScriptedHypervisor::Then(const Answer& answer) {
    script_.push_back(answer);
    return *this;
}

void ScriptedHypervisor::OnBackdoor(PortCall call, GuestRegisters& registers) {
    RecordedCall recorded{call, registers, {}};
    if (call == PortCall::StreamOut && registers.si != 0)
        recorded.streamed.assign(reinterpret_cast<const char*>(registers.si), registers.cx);
    calls.push_back(recorded);

    Answer answer = script_.empty() ? Refused() : script_.front();
    if (!script_.empty())
        script_.pop_front();
    if (call == PortCall::Exchange) {
        registers.cx = WithHighHalf(registers.cx, answer.status);
        registers.bx = answer.bx;
        registers.dx = WithHighHalf(registers.dx, answer.dxHigh);
        if (answer.si)
            registers.si = *answer.si;
        if (answer.di)
            registers.di = *answer.di;
        return;
    }
    if (call == PortCall::StreamIn && registers.di != 0)
        std::memcpy(reinterpret_cast<void*>(registers.di), answer.bytes.data(),
                    std::min<size_t>(answer.bytes.size(), registers.cx));
    registers.bx = uint64_t{answer.status} << 16;
}

void RpciPeer::OnBackdoor(PortCall call, GuestRegisters& registers) {
    if (call == PortCall::Exchange) {
        registers.cx = WithHighHalf(registers.cx, Exchange(registers));
        return;
    }
    auto it = channels_.find(static_cast<uint16_t>(registers.dx >> 16));
    uint16_t status = 0;
    if (it != channels_.end()) {
        Channel& channel = it->second;
        if (call == PortCall::StreamOut) {
            channel.message.append(reinterpret_cast<const char*>(registers.si), registers.cx);
            if (channel.message.size() == channel.expected)
                Complete(channel);
        } else {
            std::memcpy(reinterpret_cast<void*>(registers.di),
                        channel.reply.data() + channel.delivered, registers.cx);
            channel.delivered += registers.cx;
        }
        status = MSG_OK;
    }
    registers.bx = uint64_t{status} << 16;
}

uint16_t RpciPeer::Exchange(GuestRegisters& registers) {
    const uint16_t hb = highBandwidth ? MSG_HIGH_BANDWIDTH : 0;
    uint16_t subCommand = static_cast<uint16_t>(registers.cx >> 16);
    if (subCommand == MSG_OPEN) {
        uint16_t id = nextId_++;
        channels_[id] = Channel{};
        registers.dx = WithHighHalf(registers.dx, id);
        registers.si = 0xC0DE0000u | id;
        registers.di = 0xFEED0000u | id;
        ++opened;
        return MSG_OK;
    }
    auto it = channels_.find(static_cast<uint16_t>(registers.dx >> 16));
    if (it == channels_.end())
        return 0;
    Channel& channel = it->second;
    switch (subCommand) {
    case MSG_SEND_SIZE:
        channel.expected = static_cast<uint32_t>(registers.bx);
        channel.message.clear();
        if (channel.expected == 0)
            Complete(channel);
        return MSG_OK | hb;
    case MSG_SEND_PAYLOAD:
        for (size_t i = 0; i < 4 && channel.message.size() < channel.expected; ++i)
            channel.message += static_cast<char>(registers.bx >> (8 * i));
        if (channel.message.size() == channel.expected)
            Complete(channel);
        return MSG_OK;
    case MSG_RECEIVE_SIZE:
        registers.bx = channel.reply.size();
        registers.dx = WithHighHalf(registers.dx, MSG_REPLY_SIZE_TYPE);
        channel.delivered = 0;
        return MSG_OK | MSG_HAS_REPLY | hb;
    case MSG_RECEIVE_PAYLOAD: {
        uint64_t word = 0;
        for (size_t i = 0; i < 4 && channel.delivered < channel.reply.size(); ++i)
            word |= uint64_t{static_cast<uint8_t>(channel.reply[channel.delivered++])} << (8 * i);
        registers.bx = word;
        registers.dx = WithHighHalf(registers.dx, MSG_REPLY_PAYLOAD_TYPE);
        return MSG_OK;
    }
    case MSG_RECEIVE_STATUS:
        return MSG_OK;
    case MSG_CLOSE: {
        bool refuse = refuseClose && !channel.carriesLog;
        channels_.erase(it);
        ++closed;
        return refuse ? 0 : MSG_OK;
    }
    default:
        return 0;
    }
}

void RpciPeer::Complete(Channel& channel) {
    if (channel.message.rfind("log ", 0) == 0) {
        channel.carriesLog = true;
        logRecords.push_back(channel.message.substr(4));
        channel.reply = "1 ";
        return;
    }
    commands.push_back(channel.message);
    channel.reply = answer ? answer(channel.message) : "1 ";
}

namespace {
void* CountedAllocate(size_t size) {
    int number = CountingHeap::allocations++;
    CountingHeap::sizes.push_back(size);
    if (CountingHeap::failFrom >= 0 && number >= CountingHeap::failFrom)
        return nullptr;
    ++CountingHeap::live;
    return std::malloc(size);
}
void CountedRelease(void* pointer) {
    ++CountingHeap::releases;
    --CountingHeap::live;
    std::free(pointer);
}
size_t Length(const char* text) {
    return std::strlen(text);
}
void* Copy(void* to, const void* from, size_t count) {
    return std::memmove(to, from, count);
}
int Compare(const void* a, const void* b, size_t count) {
    return std::memcmp(a, b, count);
}
} // namespace

PlatformCallbacks CountingHeap::Callbacks() {
    PlatformCallbacks callbacks{};
    callbacks.allocate = CountedAllocate;
    callbacks.release = CountedRelease;
    callbacks.stringLength = Length;
    callbacks.copyBytes = Copy;
    callbacks.compareBytes = Compare;
    return callbacks;
}

void CountingHeap::Reset() {
    allocations = 0;
    releases = 0;
    live = 0;
    sizes.clear();
    failFrom = -1;
}

} // namespace zktest
