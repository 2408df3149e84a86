// zkmachine guestinfo: the management side's view of the VM's guest-info variables.
#include <cstdio>
#include <string>

#include "platform/hypervisor/GuestInfoStore.h"
#include "platform/hypervisor/TextEscape.h"
#include "platform/hypervisor/VmFiles.h"
#include "tools/zkmachine/Command.h"

namespace zkmachine {

namespace {

using zk::hypervisor::GuestInfoStore;

// A guest sets a variable with "info-set guestinfo.NAME VALUE", so a name with a blank or a
// control character could never be read back by it.
bool IsVariableName(const std::string& name) {
    if (name.empty())
        return false;
    for (char c : name) {
        auto byte = static_cast<unsigned char>(c);
        if (byte <= 0x20 || byte == 0x7F)
            return false;
    }
    return true;
}

GuestInfoStore OpenStore() {
    return GuestInfoStore(zk::hypervisor::GuestInfoDbPath(zk::hypervisor::VmDirectory()));
}

int Get(const std::string& name) {
    std::optional<std::string> value = OpenStore().Get(name);
    // An empty value reads as no value, as it does for the guest.
    if (!value || value->empty()) {
        std::fprintf(stderr, "zkmachine: guest-info variable %s has no value\n", name.c_str());
        return 1;
    }
    std::fwrite(value->data(), 1, value->size(), stdout);
    std::fputc('\n', stdout);
    return 0;
}

int List() {
    for (const auto& [name, value] : OpenStore().List())
        std::printf("%s=%s\n", zk::hypervisor::EscapeControl(name).c_str(),
                    zk::hypervisor::EscapeControl(value).c_str());
    return 0;
}

int Run(const Arguments& args) {
    const std::string action = args.empty() ? "" : args[0];
    if (action == "list" && args.size() == 1)
        return List();
    bool named = (action == "get" && args.size() == 2) || (action == "set" && args.size() == 3) ||
                 (action == "unset" && args.size() == 2);
    if (!named)
        return Fail("usage: guestinfo get NAME | set NAME VALUE | unset NAME | list");
    const std::string& name = args[1];
    if (!IsVariableName(name))
        return Fail("'" + zk::hypervisor::EscapeControl(name) +
                    "' is not a guest-info variable name (no blanks or control characters)");
    if (action == "get")
        return Get(name);
    if (action == "set")
        OpenStore().Set(name, args[2]);
    else
        OpenStore().Unset(name);
    return 0;
}

const CommandRegistration registration({
    "guestinfo",
    "guestinfo get NAME          print the variable's value (exit status 1 without one)\n"
    "guestinfo set NAME VALUE\n"
    "guestinfo unset NAME\n"
    "guestinfo list              every variable as NAME=VALUE, control characters escaped",
    Run,
});

} // namespace

} // namespace zkmachine
