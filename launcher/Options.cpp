// The command line: two words name the run (install type and task), two more carry FLEETX's URLs.
#include "launcher/LaunchOptions.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#ifdef _WIN32
#define _BSD_SOURCE // mingw-w64 declares optreset only then
#endif
#include <getopt.h>

#include "Common/Format/ZkFormat.h"

#ifndef ZK_BUILD_NUMBER
#error "ZK_BUILD_NUMBER must name the build"
#endif
#define ZK_TEXT(x) #x
#define ZK_DECIMAL(x) ZK_TEXT(x)

LaunchOptions g_launchOptions = {};

const char* const kLauncherVersion = "1.3.1";
const char* const kLauncherVersionLabel = "1.3.1 build-" ZK_DECIMAL(ZK_BUILD_NUMBER);

namespace {

// Parser codes of the four options.
constexpr int kInstallTypeCode = 'i';
constexpr int kInstallTaskCode = 't';
constexpr int kPackageUrlCode = 'p';
constexpr int kConfigUrlCode = 'c';

const option kOptions[] = {
    {"installtype", required_argument, nullptr, kInstallTypeCode},
    {"installtask", required_argument, nullptr, kInstallTaskCode},
    {"pkgurl", required_argument, nullptr, kPackageUrlCode},
    {"cfgurl", required_argument, nullptr, kConfigUrlCode},
    {nullptr, 0, nullptr, 0},
};

// Value words ignore ASCII case only, whatever the locale.
bool EqualsIgnoringAsciiCase(const char* word, const char* expected) {
    for (;; ++word, ++expected) {
        char a = *word;
        char b = *expected;
        if (a >= 'a' && a <= 'z') {
            a = static_cast<char>(a - 'a' + 'A');
        }
        if (b >= 'a' && b <= 'z') {
            b = static_cast<char>(b - 'a' + 'A');
        }
        if (a != b) {
            return false;
        }
        if (a == 0) {
            return true;
        }
    }
}

bool ParseInstallType(const char* word, InstallType* type) {
    if (EqualsIgnoringAsciiCase(word, "GUESTKIT")) {
        *type = GUESTKIT;
    } else if (EqualsIgnoringAsciiCase(word, "FLEETX")) {
        *type = FLEETX;
    } else {
        return false;
    }
    return true;
}

bool ParseInstallTask(const char* word, InstallTask* task) {
    if (EqualsIgnoringAsciiCase(word, "SENSOR_INSTALL")) {
        *task = SENSOR_INSTALL;
    } else if (EqualsIgnoringAsciiCase(word, "CLEANUP")) {
        *task = CLEANUP;
    } else if (EqualsIgnoringAsciiCase(word, "INIT")) {
        *task = INIT;
    } else {
        return false;
    }
    return true;
}

// Starts the parser afresh, so that a process may parse more than one command line (tests do):
// glibc re-initialises when optind is 0, the BSD parser of mingw-w64 when optreset is set.
void ResetOptionParser() {
#ifdef _WIN32
    optreset = 1;
    optind = 1;
#else
    optind = 0;
#endif
    opterr = 0;
}

} // namespace

void ConsolePrint(const char* format, ...) {
    char local[512];
    char* text = local;
    va_list arguments;
    va_start(arguments, format);
    va_list again;
    va_copy(again, arguments);
    int length = ZkFormatV(local, sizeof local, format, arguments);
    // A long program path does not fit the stack buffer; the usage text is printed whole anyway.
    if (length >= static_cast<int>(sizeof local)) {
        text = static_cast<char*>(malloc(static_cast<size_t>(length) + 1));
        length =
            text != nullptr ? ZkFormatV(text, static_cast<size_t>(length) + 1, format, again) : -1;
    }
    va_end(again);
    va_end(arguments);
    if (length > 0) {
        fwrite(text, 1, static_cast<size_t>(length), stdout);
        fflush(stdout);
    }
    if (text != local) {
        free(text);
    }
}

DWORD ParseCommandLine(int argc, char** argv) {
    g_launchOptions = {};
    if (argc < 5) {
        ConsolePrint("Usage:\n");
        ConsolePrint("%s --installtype <GUESTKIT|FLEETX> --installtask "
                     "<SENSOR_INSTALL|INIT|CLEANUP> --pkgurl <url> --cfgurl <url>\n",
                     argc > 0 && argv[0] != nullptr ? argv[0] : "ZkLauncher");
        return ERROR_INVALID_PARAMETER;
    }
    ResetOptionParser();
    DWORD status = ERROR_SUCCESS;
    for (;;) {
        const int code = getopt_long_only(argc, argv, "", kOptions, nullptr);
        if (code == -1) {
            break;
        }
        if (code == kInstallTypeCode) {
            if (!ParseInstallType(optarg, &g_launchOptions.installType)) {
                status = ERROR_UNSUPPORTED_TYPE;
                break;
            }
        } else if (code == kInstallTaskCode) {
            if (!ParseInstallTask(optarg, &g_launchOptions.installTask)) {
                status = ERROR_UNSUPPORTED_TYPE;
                break;
            }
        } else if (code == kPackageUrlCode) {
            g_launchOptions.pkgUrl = optarg;
        } else if (code == kConfigUrlCode) {
            g_launchOptions.cfgUrl = optarg;
        } else {
            // '?': not in the table, ambiguous or without its argument.
            status = ERROR_INVALID_PARAMETER;
            break;
        }
    }
    return status;
}
