// The process's handle table. Every kind of kernel handle the layer hands out (files, searches,
// mutexes, ...) is an object derived from KernelObject; CloseHandle destroys the object when its
// handle goes, and the object's destructor releases what it holds.
#pragma once

#include <memory>

#include <windows.h>

namespace zk::kernel32 {

class KernelObject {
public:
    virtual ~KernelObject() = default;
};

// A new handle for `object`: never null and never INVALID_HANDLE_VALUE.
HANDLE AddHandle(std::shared_ptr<KernelObject> object);

// The object behind `handle`, or null.
std::shared_ptr<KernelObject> FindHandle(HANDLE handle);

// The object of type T behind `handle`, or null (with ERROR_INVALID_HANDLE set) when the handle
// is unknown or of another kind.
template <typename T> std::shared_ptr<T> HandleObject(HANDLE handle) {
    std::shared_ptr<T> object = std::dynamic_pointer_cast<T>(FindHandle(handle));
    if (!object) {
        SetLastError(ERROR_INVALID_HANDLE);
    }
    return object;
}

// Removes `handle` when it refers to an object accepted by `accept` (any object when null) and
// returns it; the object dies when the last reference to it goes.
std::shared_ptr<KernelObject> RemoveHandle(HANDLE handle,
                                           bool (*accept)(const KernelObject&) = nullptr);

} // namespace zk::kernel32
