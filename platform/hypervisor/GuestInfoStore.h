// The VM's guest-info variables in an SQLite file, shared by every process on the machine.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct sqlite3;

namespace zk::hypervisor {

// Names are case-sensitive and kept without the "guestinfo." prefix; values are any bytes.
// Failures of the file throw std::runtime_error.
class GuestInfoStore {
public:
    explicit GuestInfoStore(const std::filesystem::path& file);
    ~GuestInfoStore();
    GuestInfoStore(const GuestInfoStore&) = delete;
    GuestInfoStore& operator=(const GuestInfoStore&) = delete;

    std::optional<std::string> Get(std::string_view name);
    void Set(std::string_view name, std::string_view value);
    // Returns whether the variable existed.
    bool Unset(std::string_view name);
    // Every variable, by name.
    std::vector<std::pair<std::string, std::string>> List();

private:
    sqlite3* db_ = nullptr;
};

} // namespace zk::hypervisor
