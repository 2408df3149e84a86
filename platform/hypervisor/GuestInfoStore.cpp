#include "platform/hypervisor/GuestInfoStore.h"

#include <sqlite3.h>
#include <stdexcept>

namespace zk::hypervisor {

namespace {

// Other processes of the machine may hold the file's lock for a moment.
constexpr int BUSY_TIMEOUT_MS = 10000;

class Statement {
public:
    Statement(sqlite3* db, const char* sql) : db_(db) {
        if (sqlite3_prepare_v2(db, sql, -1, &statement_, nullptr) != SQLITE_OK)
            Fail("prepare");
    }
    ~Statement() { sqlite3_finalize(statement_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    void BindText(int index, std::string_view text) {
        if (sqlite3_bind_text(statement_, index, text.empty() ? "" : text.data(),
                              static_cast<int>(text.size()), SQLITE_TRANSIENT) != SQLITE_OK)
            Fail("bind");
    }
    // A blob, never NULL, even when empty.
    void BindBytes(int index, std::string_view bytes) {
        if (sqlite3_bind_blob(statement_, index, bytes.empty() ? "" : bytes.data(),
                              static_cast<int>(bytes.size()), SQLITE_TRANSIENT) != SQLITE_OK)
            Fail("bind");
    }
    // True while a row is there.
    bool Step() {
        int rc = sqlite3_step(statement_);
        if (rc == SQLITE_ROW)
            return true;
        if (rc != SQLITE_DONE)
            Fail("step");
        return false;
    }
    std::string Column(int index) {
        const void* data = sqlite3_column_blob(statement_, index);
        int size = sqlite3_column_bytes(statement_, index);
        return data != nullptr ? std::string(static_cast<const char*>(data), size) : std::string();
    }

private:
    [[noreturn]] void Fail(const char* what) {
        throw std::runtime_error(std::string("guest-info store: ") + what + ": " +
                                 sqlite3_errmsg(db_));
    }
    sqlite3* db_;
    sqlite3_stmt* statement_ = nullptr;
};

} // namespace

GuestInfoStore::GuestInfoStore(const std::filesystem::path& file) {
    int rc =
        sqlite3_open_v2(file.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (rc == SQLITE_OK)
        rc = sqlite3_busy_timeout(db_, BUSY_TIMEOUT_MS);
    if (rc == SQLITE_OK)
        rc = sqlite3_exec(db_,
                          "CREATE TABLE IF NOT EXISTS variables ("
                          "name TEXT PRIMARY KEY NOT NULL, value BLOB NOT NULL)",
                          nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) {
        std::string message = db_ != nullptr ? sqlite3_errmsg(db_) : "out of memory";
        sqlite3_close(db_);
        throw std::runtime_error("guest-info store " + file.string() + ": " + message);
    }
}

GuestInfoStore::~GuestInfoStore() {
    sqlite3_close(db_);
}

std::optional<std::string> GuestInfoStore::Get(std::string_view name) {
    Statement select(db_, "SELECT value FROM variables WHERE name = ?1");
    select.BindText(1, name);
    if (!select.Step())
        return std::nullopt;
    return select.Column(0);
}

void GuestInfoStore::Set(std::string_view name, std::string_view value) {
    Statement upsert(db_, "INSERT INTO variables (name, value) VALUES (?1, ?2) "
                          "ON CONFLICT (name) DO UPDATE SET value = excluded.value");
    upsert.BindText(1, name);
    upsert.BindBytes(2, value);
    upsert.Step();
}

bool GuestInfoStore::Unset(std::string_view name) {
    Statement remove(db_, "DELETE FROM variables WHERE name = ?1");
    remove.BindText(1, name);
    remove.Step();
    return sqlite3_changes(db_) > 0;
}

std::vector<std::pair<std::string, std::string>> GuestInfoStore::List() {
    Statement select(db_, "SELECT name, value FROM variables ORDER BY name");
    std::vector<std::pair<std::string, std::string>> variables;
    while (select.Step())
        variables.emplace_back(select.Column(0), select.Column(1));
    return variables;
}

} // namespace zk::hypervisor
