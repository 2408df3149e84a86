#include "tools/zkmachine/MachineAccess.h"

#include "platform/machine/Machine.h"
#include "tools/zkmachine/Command.h"

namespace zkmachine {

std::string RegistryErrorText(LONG error) {
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
        return "the system was unable to find the specified registry key or value";
    case ERROR_ACCESS_DENIED:
        return "access is denied";
    case ERROR_BADDB:
        return "the registry store is damaged (not a registry database); it was left as it is";
    case ERROR_CANTOPEN:
        return "the registry store cannot be opened";
    case ERROR_KEY_DELETED:
        return "the key was deleted meanwhile";
    case ERROR_REGISTRY_IO_FAILED:
        return "the registry store cannot be read or written (busy or an I/O error)";
    default:
        return "registry error " + std::to_string(error);
    }
}

int OpenMachineRegistry(std::shared_ptr<zk::machine::RegistryStore>& store) {
    const std::filesystem::path& root = zk::machine::Root();
    LONG error = zk::machine::MachineRegistry(store);
    if (error != ERROR_SUCCESS)
        return Fail((root / "registry.db").string() + ": " + RegistryErrorText(error));
    return 0;
}

} // namespace zkmachine
