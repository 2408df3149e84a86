// The install status: one number, published to the registry and, for GUESTKIT, to guest info.
#pragma once

#include <cstddef>
#include <cstdint>
#include <windows.h>

enum InstallStatus : uint32_t {
    STATUS_LAUNCHER_INITIALIZED = 3013,
    STATUS_INSTALL_STARTED = 3014,
    STATUS_MSI_DOWNLOADED = 3015,
    STATUS_MSI_DOWNLOAD_FAILED = 3016,
    STATUS_CONFIG_DOWNLOADED = 3017,
    STATUS_CONFIG_DOWNLOAD_FAILED = 3018,
    STATUS_MSI_SIGNATURE_FAILED = 3019,
    STATUS_MSI_SIGNATURE_VERIFIED = 3020,
    STATUS_CONFIG_VERIFY_FAILED = 3021,
    STATUS_CONFIG_VERIFIED = 3022,
    STATUS_INSTALL_DISABLED = 3025,
    STATUS_ALREADY_INSTALLED = 3026,
    STATUS_INSTALL_SUCCEEDED = 3027,
    STATUS_DOWNLOAD_DIR_FAILED = 3030,
};

// Room for the status as guest-info text.
constexpr size_t kInstallStatusTextSize = 256;

// The name of a status the launcher defines, or null for any other value (a final installer
// result).
const char* InstallStatusName(DWORD status);

// The status as signed decimal text, the form guest info carries: 0x80000000 and above are
// negative. Returns the formatter's result (the length of the text).
int FormatInstallStatusText(DWORD status, char (&text)[kInstallStatusTextSize]);

// Publishes the status: guest info for GUESTKIT (its failure is only logged), then the registry.
// Returns the registry write's error, or 1630 without an install type (nothing is written then).
DWORD SetInstallProgress(DWORD status);

// The registry half: the launcher's key must exist already; it is never created here.
DWORD _SetRegInstallProgress(DWORD status);

// The guest-info half: logs its outcome; the caller goes on either way.
void _SetGuestInfoInstallProgress(DWORD status);
