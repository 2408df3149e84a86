// The log's hypervisor sink: each record travels as one "log" command over a channel of its own.
#include "launcher/log/HypervisorSink.h"

#include <algorithm>

#include "launcher/guest/MessageChannel.h"
#include "launcher/log/LauncherLog.h"

namespace {
constexpr int32_t RECORD_SIZE = 256;
}

void _LogWriteToHypervisor(const LauncherLogger* logger, const char* format, va_list arguments) {
    if (logger == nullptr || logger->callbacks.formatTextV == nullptr ||
        logger->callbacks.formatText == nullptr)
        return;
    char message[RECORD_SIZE];
    char record[RECORD_SIZE];
    // Work on a copy, so that the caller's arguments stay usable for another sink.
    va_list copy;
    va_copy(copy, arguments);
    int32_t messageLength = logger->callbacks.formatTextV(message, sizeof message, format, copy);
    va_end(copy);
    if (messageLength <= 0)
        return;
    int32_t recordLength =
        logger->callbacks.formatText(record, sizeof record, "log %s: %s", logger->name, message);
    if (recordLength <= 0)
        return;

    MessageChannel channel;
    if (!MessageOpenInPlace(RPCI_PROTOCOL, &channel, nullptr, 0, &logger->callbacks))
        return;
    // A record cut short keeps its NUL as the last of the 256 bytes; a shorter one goes without.
    MessageSend(&channel, record, std::min(recordLength, RECORD_SIZE));
    // Nobody reads the reply, and a failed send or close loses only this record.
    MessageCloseInPlace(&channel);
}
