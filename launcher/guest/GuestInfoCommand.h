// The command exchange that guest-info get and set share; declared apart for tests.
#pragma once

#include <cstdint>

#include "launcher/guest/GuestInfo.h"

// The two commands' fixed start; the variable name follows at the same offset in both.
constexpr char GET_PREFIX[] = "info-get guestinfo.";
constexpr char SET_PREFIX[] = "info-set guestinfo.";
constexpr uint64_t PREFIX_LENGTH = sizeof GET_PREFIX - 1;
static_assert(sizeof GET_PREFIX == sizeof SET_PREFIX, "both prefixes are 19 characters");

// Longest reply a get accepts, its "1 " prefix included.
constexpr uint64_t GUESTINFO_MAX_REPLY_LENGTH = 4096;

// Sends `command` (commandLength counts its NUL, which is sent too) over a channel of its own and
// judges the reply. A get passes both out parameters and receives a copy of the value it must give
// back with GuestInfoFreeValue; a set passes neither.
GuestInfoStatus _GuestInfoCmd(const char* command, uint64_t commandLength, char** value,
                              uint64_t* valueLength);
