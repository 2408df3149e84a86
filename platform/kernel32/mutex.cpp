// CreateMutexW. A named mutex is a kernel object shared by the machine's processes; an unnamed
// one lives in its process only. Nothing here waits on or releases a mutex: the product only
// uses a mutex's existence.
#include <memory>
#include <string>

#include <windows.h>

#include "platform/kernel32/HandleTable.h"
#include "platform/machine/KernelObjects.h"

namespace {

class MutexObject : public zk::kernel32::KernelObject {
public:
    explicit MutexObject(zk::machine::NamedObject named) : named_(std::move(named)) {}
    ~MutexObject() override { zk::machine::CloseNamedObject(named_); }

private:
    zk::machine::NamedObject named_; // fd -1 for an unnamed mutex
};

} // namespace

extern "C" HANDLE WINAPI CreateMutexW(LPSECURITY_ATTRIBUTES lpMutexAttributes, BOOL bInitialOwner,
                                      LPCWSTR lpName) {
    // Ownership only matters to waits, which no caller makes; the descriptor of a kernel object
    // is not kept.
    (void)lpMutexAttributes;
    (void)bInitialOwner;
    zk::machine::NamedObject named;
    bool existed = false;
    if (lpName != nullptr && *lpName != 0) {
        std::u16string name;
        for (const WCHAR* c = lpName; *c != 0; ++c) {
            char32_t point = static_cast<char32_t>(*c);
            if (point > 0xFFFF) {
                point -= 0x10000;
                name.push_back(static_cast<char16_t>(0xD800 + (point >> 10)));
                name.push_back(static_cast<char16_t>(0xDC00 + (point & 0x3FF)));
            } else {
                name.push_back(static_cast<char16_t>(point));
            }
        }
        DWORD error = zk::machine::OpenNamedObject(name, "Mutex", named, existed);
        if (error != ERROR_SUCCESS) {
            SetLastError(error);
            return nullptr;
        }
    }
    HANDLE handle = zk::kernel32::AddHandle(std::make_shared<MutexObject>(std::move(named)));
    SetLastError(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return handle;
}
