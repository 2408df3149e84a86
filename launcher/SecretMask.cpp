#include "launcher/SecretMask.h"

#include <cstring>

#include "Common/Format/ZkFormat.h"

namespace {
// Both verbs have the same length, so the variable name starts at the same offset.
constexpr const char kGetPrefix[] = "info-get guestinfo.";
constexpr const char kSetPrefix[] = "info-set guestinfo.";
constexpr size_t kPrefixLength = sizeof kGetPrefix - 1;
} // namespace

bool GuestInfoCommandIsSecret(const char* command) {
    if (command == nullptr)
        return false;
    if (std::strncmp(command, kGetPrefix, kPrefixLength) != 0 &&
        std::strncmp(command, kSetPrefix, kPrefixLength) != 0)
        return false;
    const char* name = command + kPrefixLength;
    const size_t nameLength = std::strlen(kCompanyCodeVariable);
    return std::strncmp(name, kCompanyCodeVariable, nameLength) == 0 &&
           (name[nameLength] == '\0' || name[nameLength] == ' ');
}

const char* LoggableGuestInfoCommand(const char* command, char* buffer, size_t size) {
    if (!GuestInfoCommandIsSecret(command))
        return command;
    const bool isSet = std::strncmp(command, kSetPrefix, kPrefixLength) == 0;
    ZkFormat(buffer, size, "%s%s%s%s", isSet ? kSetPrefix : kGetPrefix, kCompanyCodeVariable,
             isSet ? " " : "", isSet ? kSecretMask : "");
    return buffer;
}
