// The guest's side of the message channel: the register protocol of open, send, receive and close.
#include "launcher/guest/MessageChannel.h"

#include <algorithm>

#include "launcher/guest/Backdoor.h"

namespace {

// How a payload transfer ended: a checkpoint answer sends the exchange back to its size step.
enum class Transfer { Done, Restart, Failed };

uint16_t AnswerStatus(const BackdoorRegisters& answer) {
    return static_cast<uint16_t>(answer.cx >> 16);
}

uint16_t StreamStatus(const BackdoorRegisters& answer) {
    return static_cast<uint16_t>(answer.bx >> 16);
}

uint16_t HighHalfOfDx(const BackdoorRegisters& answer) {
    return static_cast<uint16_t>(answer.dx >> 16);
}

uint64_t MessageCommand(uint16_t subCommand) {
    return BACKDOOR_CMD_MESSAGE | (uint64_t{subCommand} << 16);
}

BackdoorRegisters Step(const MessageChannel* channel, uint16_t subCommand, uint64_t bx) {
    BackdoorRegisters registers{};
    registers.bx = bx;
    registers.cx = MessageCommand(subCommand);
    registers.dx = uint64_t{channel->id} << 16;
    registers.si = channel->cookie1;
    registers.di = channel->cookie2;
    BackdoorExchange(&registers);
    return registers;
}

bool OpenChannel(uint32_t protocol, MessageChannel* channel) {
    // The first try asks for cookies; a hypervisor that refuses it gets a plain open.
    for (uint32_t request : {protocol | MSG_OPEN_WITH_COOKIES, protocol}) {
        BackdoorRegisters registers{};
        registers.bx = request;
        registers.cx = MessageCommand(MSG_OPEN);
        BackdoorExchange(&registers);
        if (AnswerStatus(registers) & MSG_OK) {
            channel->id = HighHalfOfDx(registers);
            channel->cookie1 = static_cast<uint32_t>(registers.si);
            channel->cookie2 = static_cast<uint32_t>(registers.di);
            return true;
        }
    }
    return false;
}

Transfer Classify(uint16_t status) {
    if (status & MSG_OK)
        return Transfer::Done;
    return (status & MSG_CHECKPOINT) ? Transfer::Restart : Transfer::Failed;
}

Transfer SendInOneTransfer(const MessageChannel* channel, const uint8_t* bytes, uint64_t length) {
    BackdoorRegisters registers{};
    registers.bx = MSG_HIGH_BANDWIDTH_COMMAND;
    registers.cx = length;
    registers.dx = uint64_t{channel->id} << 16;
    registers.si = reinterpret_cast<uintptr_t>(bytes);
    registers.di = channel->cookie2;
    registers.bp = channel->cookie1;
    BackdoorStreamOut(&registers);
    return Classify(StreamStatus(registers));
}

Transfer SendInPieces(const MessageChannel* channel, const uint8_t* bytes, uint64_t length) {
    uint64_t sent = 0;
    while (sent < length) {
        uint64_t count = std::min<uint64_t>(4, length - sent);
        uint64_t word = 0;
        for (uint64_t i = 0; i < count; ++i)
            word |= uint64_t{bytes[sent + i]} << (8 * i);
        Transfer step = Classify(AnswerStatus(Step(channel, MSG_SEND_PAYLOAD, word)));
        if (step != Transfer::Done)
            return step;
        sent += count;
    }
    return Transfer::Done;
}

Transfer ReceiveInOneTransfer(const MessageChannel* channel, uint64_t size) {
    BackdoorRegisters registers{};
    registers.bx = MSG_HIGH_BANDWIDTH_COMMAND;
    registers.cx = size;
    registers.dx = uint64_t{channel->id} << 16;
    registers.si = channel->cookie1;
    registers.di = reinterpret_cast<uintptr_t>(channel->buffer);
    registers.bp = channel->cookie2;
    BackdoorStreamIn(&registers);
    return Classify(StreamStatus(registers));
}

Transfer ReceiveInPieces(const MessageChannel* channel, uint64_t size, uint64_t& remaining) {
    while (remaining != 0) {
        BackdoorRegisters answer = Step(channel, MSG_RECEIVE_PAYLOAD, 1);
        Transfer step = Classify(AnswerStatus(answer));
        if (step != Transfer::Done)
            return step;
        if (HighHalfOfDx(answer) != MSG_REPLY_PAYLOAD_TYPE)
            return Transfer::Failed;
        uint64_t count = std::min<uint64_t>(4, remaining);
        uint8_t* out = reinterpret_cast<uint8_t*>(channel->buffer) + (size - remaining);
        for (uint64_t i = 0; i < count; ++i)
            out[i] = static_cast<uint8_t>(answer.bx >> (8 * i));
        remaining -= count;
    }
    return Transfer::Done;
}

// Tells the hypervisor that the guest gives up the reply; the answer is not examined.
void AbortReceive(const MessageChannel* channel, uint64_t remaining) {
    Step(channel, remaining != 0 ? MSG_RECEIVE_PAYLOAD : MSG_RECEIVE_STATUS, 0);
}

// Makes the receive buffer hold at least `needed` bytes. It never shrinks; a caller's buffer is
// never replaced. The old buffer is gone even when the new allocation fails.
bool MakeRoom(MessageChannel* channel, uint64_t needed) {
    if (needed <= channel->bufferSize)
        return true;
    if (channel->callersBuffer || channel->callbacks.allocate == nullptr)
        return false;
    if (channel->buffer != nullptr && channel->callbacks.release != nullptr)
        channel->callbacks.release(channel->buffer);
    channel->buffer = nullptr;
    channel->bufferSize = 0;
    void* grown = channel->callbacks.allocate(needed);
    if (grown == nullptr)
        return false;
    channel->buffer = static_cast<char*>(grown);
    channel->bufferSize = needed;
    return true;
}

bool CloseChannel(MessageChannel* channel) {
    bool accepted = (AnswerStatus(Step(channel, MSG_CLOSE, 0)) & MSG_OK) != 0;
    if (!channel->callersBuffer && channel->buffer != nullptr &&
        channel->callbacks.release != nullptr)
        channel->callbacks.release(channel->buffer);
    channel->buffer = nullptr;
    channel->bufferSize = 0;
    return accepted;
}

} // namespace

MessageChannel* MessageOpen(uint32_t protocol, const PlatformCallbacks* callbacks) {
    if (callbacks == nullptr || callbacks->allocate == nullptr || callbacks->release == nullptr)
        return nullptr;
    auto* channel = static_cast<MessageChannel*>(callbacks->allocate(sizeof(MessageChannel)));
    if (channel == nullptr)
        return nullptr;
    *channel = MessageChannel{};
    channel->callbacks = *callbacks;
    if (!OpenChannel(protocol, channel)) {
        callbacks->release(channel);
        return nullptr;
    }
    return channel;
}

bool MessageOpenInPlace(uint32_t protocol, MessageChannel* channel, char* buffer,
                        uint64_t bufferSize, const PlatformCallbacks* callbacks) {
    if (channel == nullptr || callbacks == nullptr)
        return false;
    *channel = MessageChannel{};
    channel->callbacks = *callbacks;
    if (!OpenChannel(protocol, channel))
        return false;
    channel->buffer = buffer;
    // Without a buffer there is nothing to hold the given size.
    channel->bufferSize = buffer != nullptr ? bufferSize : 0;
    channel->callersBuffer = buffer != nullptr;
    return true;
}

bool MessageSend(MessageChannel* channel, const void* data, uint64_t length) {
    // The size step carries the length in 32 bits.
    if (channel == nullptr || (data == nullptr && length != 0) || length > UINT32_MAX)
        return false;
    const auto* bytes = static_cast<const uint8_t*>(data);
    for (;;) {
        uint16_t status = AnswerStatus(Step(channel, MSG_SEND_SIZE, length));
        if (!(status & MSG_OK))
            return false;
        Transfer sent = Transfer::Done;
        if (status & MSG_HIGH_BANDWIDTH) {
            if (length == 0)
                return true;
            sent = SendInOneTransfer(channel, bytes, length);
        } else {
            sent = SendInPieces(channel, bytes, length);
        }
        if (sent != Transfer::Restart)
            return sent == Transfer::Done;
    }
}

bool MessageReceive(MessageChannel* channel, char** reply, uint64_t* replyLength) {
    if (channel == nullptr || reply == nullptr || replyLength == nullptr)
        return false;
    for (;;) {
        BackdoorRegisters sizeAnswer = Step(channel, MSG_RECEIVE_SIZE, 0);
        uint16_t status = AnswerStatus(sizeAnswer);
        if (!(status & MSG_OK))
            return false;
        if (!(status & MSG_HAS_REPLY)) {
            *replyLength = 0;
            return true;
        }
        if (HighHalfOfDx(sizeAnswer) != MSG_REPLY_SIZE_TYPE)
            return false;
        uint64_t size = static_cast<uint32_t>(sizeAnswer.bx);
        uint64_t remaining = size;
        if (!MakeRoom(channel, size + 1)) {
            AbortReceive(channel, remaining);
            return false;
        }
        // The one-transfer path leaves `remaining` as it was, so its abort names the payload step.
        Transfer received = (status & MSG_HIGH_BANDWIDTH) && size != 0
                                ? ReceiveInOneTransfer(channel, size)
                                : ReceiveInPieces(channel, size, remaining);
        if (received == Transfer::Done) {
            channel->buffer[size] = '\0';
            received = Classify(AnswerStatus(Step(channel, MSG_RECEIVE_STATUS, 1)));
            if (received == Transfer::Done) {
                *reply = channel->buffer;
                *replyLength = size;
                return true;
            }
        }
        if (received == Transfer::Failed) {
            AbortReceive(channel, remaining);
            return false;
        }
    }
}

bool MessageClose(MessageChannel* channel) {
    if (channel == nullptr)
        return false;
    bool accepted = CloseChannel(channel);
    void (*release)(void*) = channel->callbacks.release;
    if (release != nullptr)
        release(channel);
    return accepted;
}

bool MessageCloseInPlace(MessageChannel* channel) {
    if (channel == nullptr)
        return false;
    return CloseChannel(channel);
}
