// Message channels over the backdoor: open a channel for a protocol, send a message, read the
// reply, close. Under "RPCI" each message is a text command that the hypervisor answers.
#pragma once

#include <cstdint>

#include "launcher/PlatformCallbacks.h"

// "RPCI" in memory order.
constexpr uint32_t RPCI_PROTOCOL = 0x49435052;

constexpr uint16_t BACKDOOR_CMD_MESSAGE = 0x1E;

// Sub-commands, in CX's high half of a low-bandwidth call.
constexpr uint16_t MSG_OPEN = 0;
constexpr uint16_t MSG_SEND_SIZE = 1;
constexpr uint16_t MSG_SEND_PAYLOAD = 2;
constexpr uint16_t MSG_RECEIVE_SIZE = 3;
constexpr uint16_t MSG_RECEIVE_PAYLOAD = 4;
constexpr uint16_t MSG_RECEIVE_STATUS = 5;
constexpr uint16_t MSG_CLOSE = 6;

// Status bits of an answer: CX's high half after a low-bandwidth call, BX's high half after a
// high-bandwidth transfer.
constexpr uint16_t MSG_OK = 0x0001;
constexpr uint16_t MSG_HAS_REPLY = 0x0002;
constexpr uint16_t MSG_CHECKPOINT = 0x0010;
constexpr uint16_t MSG_HIGH_BANDWIDTH = 0x0080;

// BX of a high-bandwidth transfer: command 0, with MSG_OK in the high half.
constexpr uint64_t MSG_HIGH_BANDWIDTH_COMMAND = 0x00010000;

// The open's first try asks for cookies with this bit in the protocol number.
constexpr uint32_t MSG_OPEN_WITH_COOKIES = 0x80000000;

// What the receive size step leaves in DX's high half, and each receive payload step.
constexpr uint16_t MSG_REPLY_SIZE_TYPE = 1;
constexpr uint16_t MSG_REPLY_PAYLOAD_TYPE = 2;

struct MessageChannel {
    PlatformCallbacks callbacks; // only allocate and release are used
    uint16_t id;
    char* buffer; // receive buffer, or null
    uint64_t bufferSize;
    bool callersBuffer; // the buffer belongs to the caller: never grown nor released
    uint32_t cookie1;
    uint32_t cookie2;
};

// Allocates the record through `callbacks` and opens the channel; null when either fails.
MessageChannel* MessageOpen(uint32_t protocol, const PlatformCallbacks* callbacks);
// Opens a caller-owned record. A non-null buffer becomes the channel's fixed receive buffer.
bool MessageOpenInPlace(uint32_t protocol, MessageChannel* channel, char* buffer,
                        uint64_t bufferSize, const PlatformCallbacks* callbacks);
bool MessageSend(MessageChannel* channel, const void* data, uint64_t length);
// On success with a reply, *reply points into the channel's buffer (valid until the next receive
// or the close) and *replyLength counts its bytes without the NUL that follows them. With no reply
// waiting, *replyLength is 0 and *reply is left alone.
bool MessageReceive(MessageChannel* channel, char** reply, uint64_t* replyLength);
// Both return the hypervisor's success bit of the close and release a buffer the channel
// allocated; MessageClose also releases the record.
bool MessageClose(MessageChannel* channel);
bool MessageCloseInPlace(MessageChannel* channel);
