// CloseHandle and the process's handle table.
#include <mutex>
#include <unordered_map>

#include "platform/kernel32/HandleTable.h"

namespace zk::kernel32 {

namespace {

struct Table {
    std::mutex mutex;
    std::unordered_map<UINT_PTR, std::shared_ptr<KernelObject>> objects;
    UINT_PTR next = 0x1000;
};

// Never destroyed, so that handles closed by other objects' destructors at exit stay valid.
Table& TheTable() {
    static Table* table = new Table;
    return *table;
}

} // namespace

HANDLE AddHandle(std::shared_ptr<KernelObject> object) {
    Table& table = TheTable();
    std::lock_guard<std::mutex> guard(table.mutex);
    // Handle values are multiples of four, as on Windows.
    UINT_PTR value = table.next;
    while (table.objects.count(value) != 0) {
        value += 4;
    }
    table.next = value + 4;
    table.objects.emplace(value, std::move(object));
    return reinterpret_cast<HANDLE>(value);
}

std::shared_ptr<KernelObject> FindHandle(HANDLE handle) {
    Table& table = TheTable();
    std::lock_guard<std::mutex> guard(table.mutex);
    auto found = table.objects.find(reinterpret_cast<UINT_PTR>(handle));
    return found == table.objects.end() ? nullptr : found->second;
}

std::shared_ptr<KernelObject> RemoveHandle(HANDLE handle, bool (*accept)(const KernelObject&)) {
    Table& table = TheTable();
    std::lock_guard<std::mutex> guard(table.mutex);
    auto found = table.objects.find(reinterpret_cast<UINT_PTR>(handle));
    if (found == table.objects.end() || (accept != nullptr && !accept(*found->second))) {
        return nullptr;
    }
    std::shared_ptr<KernelObject> object = std::move(found->second);
    table.objects.erase(found);
    return object;
}

} // namespace zk::kernel32

extern "C" BOOL WINAPI CloseHandle(HANDLE hObject) {
    std::shared_ptr<zk::kernel32::KernelObject> object = zk::kernel32::RemoveHandle(hObject);
    if (!object) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // Released outside the table's lock: a destructor may take the machine-wide lock.
    object.reset();
    return TRUE;
}
