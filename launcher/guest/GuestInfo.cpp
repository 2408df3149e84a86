// Guest-info variables through the hypervisor's "info-get" and "info-set" commands.
#include "launcher/guest/GuestInfo.h"

#include <cstdlib>
#include <cstring>

#include "launcher/SecretMask.h"
#include "launcher/guest/GuestInfoCommand.h"
#include "launcher/guest/MessageChannel.h"
#include "launcher/log/LauncherLog.h"

namespace {

constexpr char NO_VALUE_REPLY[] = "0 No value found";
constexpr uint64_t NO_VALUE_REPLY_LENGTH = sizeof NO_VALUE_REPLY - 1;
constexpr uint64_t REPLY_PREFIX_LENGTH = 2;

// The module's one piece of state, installed at start-up.
PlatformCallbacks g_callbacks{};

void* Allocate(size_t size) {
    return std::malloc(size);
}
void Release(void* pointer) {
    std::free(pointer);
}
size_t StringLength(const char* string) {
    return std::strlen(string);
}
void* CopyBytes(void* destination, const void* source, size_t count) {
    return std::memmove(destination, source, count);
}
int CompareBytes(const void* a, const void* b, size_t count) {
    return std::memcmp(a, b, count);
}

bool Ready() {
    return g_callbacks.allocate != nullptr && g_callbacks.release != nullptr &&
           g_callbacks.stringLength != nullptr && g_callbacks.copyBytes != nullptr &&
           g_callbacks.compareBytes != nullptr;
}

bool StartsWith(const char* reply, uint64_t replyLength, const char* prefix, uint64_t length) {
    return replyLength >= length && g_callbacks.compareBytes(reply, prefix, length) == 0;
}

// Judges a reply that passed the format check; on GI_OK a get receives a copy of the value.
// `command` is only logged, so it comes in its loggable form.
GuestInfoStatus JudgeReply(const char* command, const char* reply, uint64_t replyLength,
                           char** value, uint64_t* valueLength) {
    if (StartsWith(reply, replyLength, "0 ", REPLY_PREFIX_LENGTH)) {
        if (StartsWith(reply, replyLength, NO_VALUE_REPLY, NO_VALUE_REPLY_LENGTH))
            return GI_NO_VALUE;
        LogWrite(GetLauncherLog(), ERROR,
                 "ERROR: _GuestInfoCmd : GuestInfo command %s returned error: %s\n", command,
                 reply);
        return GI_ERROR;
    }
    if (value == nullptr)
        return GI_OK;
    if (replyLength > GUESTINFO_MAX_REPLY_LENGTH) {
        LogWrite(GetLauncherLog(), ERROR,
                 "ERROR: _GuestInfoCmd : Received length %zu exceeds max value length of %u for "
                 "%s\n",
                 static_cast<size_t>(replyLength),
                 static_cast<unsigned>(GUESTINFO_MAX_REPLY_LENGTH), command);
        return GI_ERROR;
    }
    if (replyLength == REPLY_PREFIX_LENGTH)
        return GI_NO_VALUE;
    uint64_t length = replyLength - REPLY_PREFIX_LENGTH;
    auto* copy = static_cast<char*>(g_callbacks.allocate(length + 1));
    if (copy == nullptr)
        return GI_NO_MEMORY;
    g_callbacks.copyBytes(copy, reply + REPLY_PREFIX_LENGTH, length);
    copy[length] = '\0';
    *value = copy;
    if (valueLength != nullptr)
        *valueLength = length;
    return GI_OK;
}

} // namespace

DWORD InitGuestInfo() {
    PlatformCallbacks callbacks{};
    callbacks.allocate = Allocate;
    callbacks.release = Release;
    callbacks.stringLength = StringLength;
    callbacks.copyBytes = CopyBytes;
    callbacks.compareBytes = CompareBytes;
    return GuestInfoStatusToWin32(GuestInfoSetCallbacks(&callbacks));
}

GuestInfoStatus GuestInfoSetCallbacks(const PlatformCallbacks* callbacks) {
    if (callbacks == nullptr)
        return GI_BAD_PARAMETER;
    g_callbacks = *callbacks;
    return GI_OK;
}

GuestInfoStatus _GuestInfoCmd(const char* command, uint64_t commandLength, char** value,
                              uint64_t* valueLength) {
    if (command == nullptr)
        return GI_BAD_PARAMETER;
    if (!Ready())
        return GI_ERROR;
    // The company code travels through here: its value and the reply that carries it are masked.
    const bool secret = GuestInfoCommandIsSecret(command);
    char maskedCommand[64];
    const char* shownCommand =
        LoggableGuestInfoCommand(command, maskedCommand, sizeof maskedCommand);
    LogWrite(GetLauncherLog(), TRACE, "TRACE: _GuestInfoCmd : Executing guestInfo cmd: %s\n",
             shownCommand);
    MessageChannel* channel = MessageOpen(RPCI_PROTOCOL, &g_callbacks);
    if (channel == nullptr) {
        LogWrite(GetLauncherLog(), ERROR, "ERROR: _GuestInfoCmd : Message open protocol error.\n");
        return GI_ERROR;
    }

    GuestInfoStatus status = GI_ERROR;
    char* received = nullptr;
    uint64_t receivedLength = 0;
    char* reply = nullptr;
    uint64_t replyLength = 0;
    if (!MessageSend(channel, command, commandLength)) {
        LogWrite(GetLauncherLog(), ERROR, "ERROR: _GuestInfoCmd : Message send protocol error.\n");
    } else if (!MessageReceive(channel, &reply, &replyLength)) {
        LogWrite(GetLauncherLog(), ERROR, "ERROR: _GuestInfoCmd : Message recv protocol error.\n");
    } else {
        // A reply that was never announced leaves `reply` alone: it reads as empty.
        const char* replyText = (replyLength != 0 && reply != nullptr) ? reply : "";
        LogWrite(GetLauncherLog(), TRACE,
                 "TRACE: _GuestInfoCmd : Received guestInfo cmd '%s' reply: '%s'\n", shownCommand,
                 secret ? kSecretMask : replyText);
        if (!StartsWith(replyText, replyLength, "0 ", REPLY_PREFIX_LENGTH) &&
            !StartsWith(replyText, replyLength, "1 ", REPLY_PREFIX_LENGTH)) {
            LogWrite(GetLauncherLog(), ERROR, "ERROR: _GuestInfoCmd : Reply format error, %s\n",
                     secret ? kSecretMask : replyText);
        } else {
            status = JudgeReply(shownCommand, replyText, replyLength,
                                value != nullptr ? &received : nullptr, &receivedLength);
        }
    }

    if (!MessageClose(channel)) {
        LogWrite(GetLauncherLog(), ERROR, "ERROR: _GuestInfoCmd : Message close protocol error.\n");
        // The exchange no longer counts, so the value it brought is not handed out.
        if (received != nullptr)
            g_callbacks.release(received);
        return GI_ERROR;
    }
    if (status == GI_OK && value != nullptr) {
        *value = received;
        if (valueLength != nullptr)
            *valueLength = receivedLength;
    }
    return status;
}

GuestInfoStatus GuestInfoGetValue(const char* key, char** value, uint64_t* valueLength) {
    if (key == nullptr || value == nullptr)
        return GI_BAD_PARAMETER;
    if (!Ready())
        return GI_ERROR;
    uint64_t keyLength = g_callbacks.stringLength(key);
    uint64_t commandLength = keyLength + PREFIX_LENGTH + 1;
    auto* command = static_cast<char*>(g_callbacks.allocate(commandLength));
    if (command == nullptr) {
        LogWrite(GetLauncherLog(), ERROR,
                 "ERROR: GuestInfoGetValue : Failed to allocate memory to create guestinfo get "
                 "command\n");
        return GI_NO_MEMORY;
    }
    g_callbacks.copyBytes(command, GET_PREFIX, PREFIX_LENGTH);
    g_callbacks.copyBytes(command + PREFIX_LENGTH, key, keyLength);
    command[commandLength - 1] = '\0';

    char* received = nullptr;
    uint64_t receivedLength = 0;
    GuestInfoStatus status = _GuestInfoCmd(command, commandLength, &received, &receivedLength);
    if (status == GI_OK) {
        *value = received;
        if (valueLength != nullptr)
            *valueLength = receivedLength;
    }
    g_callbacks.release(command);
    return status;
}

GuestInfoStatus GuestInfoSetValue(const char* key, const char* value) {
    if (key == nullptr)
        return GI_BAD_PARAMETER;
    if (!Ready())
        return GI_ERROR;
    uint64_t keyLength = g_callbacks.stringLength(key);
    uint64_t valueLength = value != nullptr ? g_callbacks.stringLength(value) : 0;
    uint64_t commandLength = PREFIX_LENGTH + keyLength + 1 + valueLength + 1;
    auto* command = static_cast<char*>(g_callbacks.allocate(commandLength));
    if (command == nullptr) {
        LogWrite(GetLauncherLog(), ERROR,
                 "ERROR: GuestInfoSetValue : Failed to allocate memory to create guestinfo set "
                 "command\n");
        return GI_NO_MEMORY;
    }
    char* cursor = command;
    g_callbacks.copyBytes(cursor, SET_PREFIX, PREFIX_LENGTH);
    cursor += PREFIX_LENGTH;
    g_callbacks.copyBytes(cursor, key, keyLength);
    cursor += keyLength;
    *cursor++ = ' ';
    if (valueLength != 0)
        g_callbacks.copyBytes(cursor, value, valueLength);
    cursor += valueLength;
    *cursor = '\0';

    GuestInfoStatus status = _GuestInfoCmd(command, commandLength, nullptr, nullptr);
    g_callbacks.release(command);
    return status;
}

void GuestInfoFreeValue(char* value) {
    if (value != nullptr && g_callbacks.release != nullptr)
        g_callbacks.release(value);
}

DWORD GuestInfoStatusToWin32(GuestInfoStatus status) {
    switch (status) {
    case GI_OK:
        return ERROR_SUCCESS;
    case GI_NO_MEMORY:
        return ERROR_NOT_ENOUGH_MEMORY;
    case GI_NO_VALUE:
        return ERROR_NO_MORE_ITEMS;
    case GI_BAD_PARAMETER:
        return ERROR_INVALID_PARAMETER;
    default:
        return ERROR_GEN_FAILURE;
    }
}
