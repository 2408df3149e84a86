// What a message carries in place of a secret (the company code): the same text whatever the
// secret, so that not even its length shows.
#pragma once

#include <cstddef>

constexpr const char* kSecretMask = "********";

// The guest-info variable that holds the company code, a registration secret.
constexpr const char* kCompanyCodeVariable = "Zk/.CompanyCode";

// True when a guest-info command ("info-get guestinfo.NAME" or "info-set guestinfo.NAME VALUE")
// names a secret variable: then neither its value nor the hypervisor's reply may be logged.
bool GuestInfoCommandIsSecret(const char* command);

// The command as it may be logged: the command itself, or for a secret variable its verb and
// name with the value masked, written into `buffer`.
const char* LoggableGuestInfoCommand(const char* command, char* buffer, size_t size);
