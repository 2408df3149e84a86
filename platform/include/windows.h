// The Win32 subset the product uses, for the Linux build. Written from the public API
// documentation; each header holds the declarations of the Windows header of the same name.
#pragma once

#include <windef.h>
#include <winnt.h>
#include <winerror.h>
#include <winbase.h>
#include <errhandlingapi.h>
#include <processenv.h>
#include <processthreadsapi.h>
#include <sysinfoapi.h>
#include <fileapi.h>
#include <handleapi.h>
#include <synchapi.h>
#include <debugapi.h>
#include <stringapiset.h>
#include <securitybaseapi.h>
#include <winreg.h>
