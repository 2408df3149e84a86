// zkmachine hv: the simulated hypervisor's switches for tests.
#include <charconv>
#include <cstdio>
#include <string>

#include "platform/hypervisor/Faults.h"
#include "platform/hypervisor/VmFiles.h"
#include "tools/zkmachine/Command.h"

namespace zkmachine {

namespace {

using zk::hypervisor::Fault;
using zk::hypervisor::FaultKind;

constexpr uint32_t MAX_NUMBER = 1000000;

const char USAGE[] = "usage: hv fault NAME [--step N] [--count N] | hv fault reply TEXT [--count N]"
                     " | hv fault --list | hv fault --clear";

bool ParseCountOrStep(const std::string& text, uint32_t& out) {
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out);
    return error == std::errc() && end == text.data() + text.size() && out >= 1 &&
           out <= MAX_NUMBER;
}

int AddFault(const Arguments& args) {
    std::optional<FaultKind> kind = zk::hypervisor::FaultKindFromName(args[1]);
    if (!kind)
        return Fail("unknown fault '" + args[1] +
                    "' (no-high-bandwidth, checkpoint, refuse-open, reply)");
    Fault fault;
    fault.kind = *kind;
    size_t next = 2;
    if (*kind == FaultKind::Reply) {
        if (args.size() < 3)
            return Fail("hv fault reply needs the reply text");
        fault.reply = args[2];
        next = 3;
    }
    for (size_t i = next; i < args.size(); i += 2) {
        const std::string& option = args[i];
        if ((option != "--step" && option != "--count") || i + 1 == args.size())
            return Fail(USAGE);
        uint32_t number = 0;
        if (!ParseCountOrStep(args[i + 1], number))
            return Fail(option + " takes a number from 1 to " + std::to_string(MAX_NUMBER));
        if (option == "--count") {
            fault.count = number;
        } else if (*kind == FaultKind::RefuseOpen || *kind == FaultKind::Reply) {
            // An open is always a channel's first step, and a reply belongs to no step.
            return Fail("--step does not apply to " + args[1]);
        } else {
            fault.step = number;
        }
    }
    zk::hypervisor::AddFault(zk::hypervisor::VmDirectory(), fault);
    return 0;
}

int Run(const Arguments& args) {
    if (args.size() < 2 || args[0] != "fault")
        return Fail(USAGE);
    if (args[1] == "--clear" && args.size() == 2) {
        zk::hypervisor::ClearFaults(zk::hypervisor::VmDirectory());
        return 0;
    }
    if (args[1] == "--list" && args.size() == 2) {
        for (const Fault& fault : zk::hypervisor::ListFaults(zk::hypervisor::VmDirectory()))
            std::printf("%s\n", zk::hypervisor::FormatFault(fault).c_str());
        return 0;
    }
    if (args[1].starts_with("--"))
        return Fail(USAGE);
    return AddFault(args);
}

const CommandRegistration registration({
    "hv",
    "hv fault NAME [--step N] [--count N]\n"
    "                            switch a hypervisor fault on for N uses (1 by default); NAME is\n"
    "                            no-high-bandwidth, checkpoint or refuse-open\n"
    "hv fault reply TEXT [--count N]\n"
    "                            answer N commands other than \"log\" with TEXT\n"
    "hv fault --list             the faults still on, with the uses they have left\n"
    "hv fault --clear            switch every fault off",
    Run,
});

} // namespace

} // namespace zkmachine
