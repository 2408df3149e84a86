// The command exchange that guest-info get and set share; declared apart for tests.
#pragma once

#include <cstdint>

#include "launcher/guest/GuestInfo.h"

// Longest reply a get accepts, its "1 " prefix included.
constexpr uint64_t GUESTINFO_MAX_REPLY_LENGTH = 4096;

// Sends `command` (commandLength counts its NUL, which is sent too) over a channel of its own and
// judges the reply. A get passes both out parameters and receives a copy of the value it must give
// back with GuestInfoFreeValue; a set passes neither.
GuestInfoStatus _GuestInfoCmd(const char* command, uint64_t commandLength, char** value,
                              uint64_t* valueLength);
