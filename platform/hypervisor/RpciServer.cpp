#include "platform/hypervisor/RpciServer.h"

#include <exception>

#include "platform/hypervisor/GuestInfoStore.h"
#include "platform/hypervisor/VmFiles.h"
#include "platform/hypervisor/VmLog.h"

namespace zk::hypervisor {

namespace {

constexpr std::string_view GUESTINFO_PREFIX = "guestinfo.";

std::string_view Arguments(std::string_view command) {
    size_t blank = command.find(' ');
    return blank == std::string_view::npos ? std::string_view() : command.substr(blank + 1);
}

std::string InfoGet(std::string_view key, const std::filesystem::path& vmDirectory) {
    if (!key.starts_with(GUESTINFO_PREFIX))
        return "0 Unknown key: only guestinfo variables are served";
    GuestInfoStore store(GuestInfoDbPath(vmDirectory));
    std::optional<std::string> value = store.Get(key.substr(GUESTINFO_PREFIX.size()));
    if (!value)
        return "0 No value found";
    return "1 " + *value;
}

// "guestinfo.NAME VALUE": the name ends at the first blank, the value is all the rest.
std::string InfoSet(std::string_view arguments, const std::filesystem::path& vmDirectory) {
    if (!arguments.starts_with(GUESTINFO_PREFIX))
        return "0 Unknown key: only guestinfo variables are served";
    std::string_view nameAndValue = arguments.substr(GUESTINFO_PREFIX.size());
    size_t blank = nameAndValue.find(' ');
    if (blank == std::string_view::npos || blank == 0)
        return "0 Expected a variable name, a blank and a value";
    GuestInfoStore store(GuestInfoDbPath(vmDirectory));
    store.Set(nameAndValue.substr(0, blank), nameAndValue.substr(blank + 1));
    return "1 ";
}

} // namespace

std::string_view RpciCommandWord(std::string_view command) {
    return command.substr(0, command.find(' '));
}

std::string ExecuteRpci(std::string_view command, const std::filesystem::path& vmDirectory) {
    std::string_view word = RpciCommandWord(command);
    try {
        if (word == "info-get")
            return InfoGet(Arguments(command), vmDirectory);
        if (word == "info-set")
            return InfoSet(Arguments(command), vmDirectory);
        if (word == "log") {
            AppendVmLogRecord(VmLogPath(vmDirectory), Arguments(command));
            return "1 ";
        }
    } catch (const std::exception& e) {
        return std::string("0 ") + e.what();
    }
    return "0 Unknown command";
}

} // namespace zk::hypervisor
