// zkmachine icacls PATH: the explicit access entries of a file or folder, printed as icacls
// prints them.
#include <cstdio>
#include <string>

#include <aclapi.h>
#include <windows.h>

#include "platform/machine/SecurityLayout.h"
#include "tools/zkmachine/Command.h"

namespace zkmachine {

namespace {

struct NamedMask {
    ACCESS_MASK mask;
    const char* name;
};

// The simple rights icacls names by one letter, largest first.
const NamedMask kSimpleRights[] = {
    {FILE_ALL_ACCESS, "F"}, {0x001301BF, "M"}, {0x001200A9, "RX"},
    {0x00120089, "R"},      {0x00100116, "W"},
};

// The specific rights it lists when no simple right matches.
const NamedMask kSpecificRights[] = {
    {GENERIC_ALL, "GA"},
    {GENERIC_READ, "GR"},
    {GENERIC_WRITE, "GW"},
    {GENERIC_EXECUTE, "GE"},
    {DELETE, "DE"},
    {READ_CONTROL, "RC"},
    {WRITE_DAC, "WDAC"},
    {WRITE_OWNER, "WO"},
    {SYNCHRONIZE, "S"},
    {ACCESS_SYSTEM_SECURITY, "AS"},
    {MAXIMUM_ALLOWED, "MA"},
    {FILE_READ_DATA, "RD"},
    {FILE_WRITE_DATA, "WD"},
    {FILE_APPEND_DATA, "AD"},
    {FILE_READ_EA, "REA"},
    {FILE_WRITE_EA, "WEA"},
    {FILE_EXECUTE, "X"},
    {FILE_DELETE_CHILD, "DC"},
    {FILE_READ_ATTRIBUTES, "RA"},
    {FILE_WRITE_ATTRIBUTES, "WA"},
};

// Simple rights that the mask holds whole, then the specific rights left over.
std::string RightsText(ACCESS_MASK mask) {
    std::string text;
    ACCESS_MASK remaining = mask;
    auto add = [&text](const char* name) { text += (text.empty() ? "" : ",") + std::string(name); };
    for (const NamedMask& simple : kSimpleRights) {
        if ((simple.mask & ~mask) == 0 && (simple.mask & remaining) != 0) {
            add(simple.name);
            remaining &= ~simple.mask;
        }
    }
    for (const NamedMask& specific : kSpecificRights) {
        if (remaining & specific.mask) {
            add(specific.name);
        }
    }
    return "(" + text + ")";
}

// What icacls says for the errors a path can meet.
std::string ErrorText(DWORD error) {
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
        return "The system cannot find the file specified.";
    case ERROR_PATH_NOT_FOUND:
        return "The system cannot find the path specified.";
    case ERROR_ACCESS_DENIED:
        return "Access is denied.";
    default:
        return "error " + std::to_string(error);
    }
}

std::string EntryText(const EXPLICIT_ACCESS_W& entry) {
    std::string text = zk::machine::SidAccountName(entry.Trustee.ptstrName) + ":";
    if (entry.grfAccessMode == DENY_ACCESS) {
        text += "(DENY)";
    }
    const struct {
        DWORD flag;
        const char* name;
    } flags[] = {{SUB_OBJECTS_ONLY_INHERIT, "(OI)"},
                 {SUB_CONTAINERS_ONLY_INHERIT, "(CI)"},
                 {INHERIT_ONLY, "(IO)"},
                 {INHERIT_NO_PROPAGATE, "(NP)"}};
    for (const auto& flag : flags) {
        if (entry.grfInheritance & flag.flag) {
            text += flag.name;
        }
    }
    return text + RightsText(entry.grfAccessPermissions);
}

int Run(const Arguments& args) {
    if (args.size() != 1) {
        return Fail("usage: icacls PATH");
    }
    const std::string& path = args[0];
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    DWORD error = GetNamedSecurityInfoA(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION,
                                        nullptr, nullptr, &dacl, nullptr, &descriptor);
    ULONG count = 0;
    PEXPLICIT_ACCESS_W entries = nullptr;
    if (error == ERROR_SUCCESS) {
        error = GetExplicitEntriesFromAclW(dacl, &count, &entries);
    }
    if (error != ERROR_SUCCESS) {
        LocalFree(descriptor);
        std::fprintf(stderr, "%s: %s\n", path.c_str(), ErrorText(error).c_str());
        std::printf("Successfully processed 0 files; Failed processing 1 files\n");
        return 1;
    }
    // The first entry shares the path's line; the others line up beneath it.
    const std::string indent(path.size() + 1, ' ');
    std::printf("%s", path.c_str());
    for (ULONG i = 0; i < count; ++i) {
        std::printf("%s%s\n", i == 0 ? " " : indent.c_str(), EntryText(entries[i]).c_str());
    }
    if (count == 0) {
        std::printf("\n");
    }
    std::printf("\nSuccessfully processed 1 files; Failed processing 0 files\n");
    LocalFree(entries);
    LocalFree(descriptor);
    return 0;
}

const CommandRegistration registration({
    "icacls",
    "icacls PATH                 the explicit access entries of a file or folder, as icacls",
    Run,
});

} // namespace

} // namespace zkmachine
