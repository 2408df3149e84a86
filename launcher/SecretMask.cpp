#include "launcher/SecretMask.h"

#include <cstring>

#include "Common/Format/ZkFormat.h"
#include "launcher/guest/GuestInfoCommand.h"

bool GuestInfoCommandIsSecret(const char* command) {
    if (command == nullptr)
        return false;
    if (std::strncmp(command, GET_PREFIX, PREFIX_LENGTH) != 0 &&
        std::strncmp(command, SET_PREFIX, PREFIX_LENGTH) != 0)
        return false;
    const char* name = command + PREFIX_LENGTH;
    const size_t nameLength = std::strlen(kCompanyCodeVariable);
    return std::strncmp(name, kCompanyCodeVariable, nameLength) == 0 &&
           (name[nameLength] == '\0' || name[nameLength] == ' ');
}

const char* LoggableGuestInfoCommand(const char* command, char* buffer, size_t size) {
    if (!GuestInfoCommandIsSecret(command))
        return command;
    const bool isSet = std::strncmp(command, SET_PREFIX, PREFIX_LENGTH) == 0;
    ZkFormat(buffer, size, "%s%s%s%s", isSet ? SET_PREFIX : GET_PREFIX, kCompanyCodeVariable,
             isSet ? " " : "", isSet ? kSecretMask : "");
    return buffer;
}
