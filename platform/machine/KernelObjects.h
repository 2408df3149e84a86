// Named kernel objects shared by the processes of a machine. An object is a lock file under
// <root>/objects/ named by the hex of its name's UTF-16 code units; every handle holds a shared
// lock on it, so the object exists exactly while some handle (in any living process) does.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include <windows.h>

namespace zk::machine {

// The longest name whose lock file name fits the host's limit.
constexpr size_t kMaxObjectNameUnits = 63;

// "004d0075" for u"Mu": four lowercase hex digits per code unit.
std::string ObjectFileName(std::u16string_view name);

struct NamedObject {
    int fd = -1;
    std::filesystem::path file;
};

// Opens the object `name` of type `kind` ("Mutex"), creating it when no handle holds it.
// `existed` tells which. Errors: ERROR_FILENAME_EXCED_RANGE for a name that is too long,
// ERROR_INVALID_HANDLE when the name belongs to an object of another type, ERROR_PATH_NOT_FOUND
// for a name with a backslash outside the Local\ and Global\ prefixes.
DWORD OpenNamedObject(std::u16string_view name, std::string_view kind, NamedObject& out,
                      bool& existed);

// Gives up one handle; the lock file goes with the last one.
void CloseNamedObject(NamedObject& object);

} // namespace zk::machine
