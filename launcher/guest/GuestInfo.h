// Guest-info variables: named text values the hypervisor keeps for this virtual machine.
#pragma once

#include <cstdint>
#include <windows.h>

#include "launcher/PlatformCallbacks.h"

enum GuestInfoStatus : int32_t {
    GI_OK = 0,
    GI_NO_MEMORY = 1,
    GI_NO_VALUE = 2,
    GI_BAD_PARAMETER = 3,
    GI_ERROR = 4,
};

DWORD InitGuestInfo();
GuestInfoStatus GuestInfoSetCallbacks(const PlatformCallbacks* callbacks);
// On GI_OK, *value is a NUL-terminated copy the caller gives back with GuestInfoFreeValue.
GuestInfoStatus GuestInfoGetValue(const char* key, char** value, uint64_t* valueLength);
// A null value sets the variable to the empty value.
GuestInfoStatus GuestInfoSetValue(const char* key, const char* value);
void GuestInfoFreeValue(char* value);
DWORD GuestInfoStatusToWin32(GuestInfoStatus status);
