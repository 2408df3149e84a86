#include "platform/machine/RegistryStore.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include "platform/machine/Machine.h"
#include "platform/machine/RegistrySql.h"
#include "platform/machine/Text.h"

namespace zk::machine {

namespace {
using sql::FromSqlite;
using sql::Statement;
using sql::StepDone;
using sql::WriteTransaction;

constexpr int kFormatVersion = 1;
constexpr int kBusyTimeoutMs = 30000;

const char* const kSchema = R"sql(
CREATE TABLE store_format(version INTEGER NOT NULL);
CREATE TABLE reg_keys(
    id INTEGER PRIMARY KEY,
    parent INTEGER NOT NULL,
    name TEXT NOT NULL,
    folded TEXT NOT NULL,
    UNIQUE(parent, folded));
CREATE TABLE reg_values(
    key_id INTEGER NOT NULL,
    name TEXT NOT NULL,
    folded TEXT NOT NULL,
    type INTEGER NOT NULL,
    data BLOB NOT NULL,
    UNIQUE(key_id, folded));
)sql";

// Whether key `id` is still there: ERROR_KEY_DELETED when it is gone.
LONG KeyPresent(sqlite3* db, KeyId id) {
    Statement find(db, "SELECT 1 FROM reg_keys WHERE id = ?");
    int rc = find.Bind(1, id).Step();
    if (rc == SQLITE_ROW)
        return ERROR_SUCCESS;
    return rc == SQLITE_DONE ? ERROR_KEY_DELETED : FromSqlite(rc);
}

// A write transaction on a key that must still be there.
LONG BeganOnKey(sqlite3* db, WriteTransaction& transaction, KeyId id) {
    LONG error = transaction.began();
    return error == ERROR_SUCCESS ? KeyPresent(db, id) : error;
}

// A row of (name, type, data).
RegValue ValueRow(Statement& row) {
    return {row.Text(0), static_cast<DWORD>(row.Int(1)), row.Blob(2)};
}

LONG OpenConnection(const std::filesystem::path& file, int flags, sqlite3*& db) {
    db = nullptr;
    int rc = sqlite3_open_v2(file.c_str(), &db, flags, nullptr);
    if (rc != SQLITE_OK) {
        sqlite3_close(db);
        db = nullptr;
        return FromSqlite(rc);
    }
    sqlite3_busy_timeout(db, kBusyTimeoutMs);
    sqlite3_extended_result_codes(db, 1);
    return ERROR_SUCCESS;
}
} // namespace

LONG RegistryStore::Open(const std::filesystem::path& file, std::unique_ptr<RegistryStore>& out) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file, ec))
        return ERROR_CANTOPEN;
    sqlite3* db = nullptr;
    LONG error = OpenConnection(file, SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX, db);
    if (error != ERROR_SUCCESS)
        return error;
    // Only reads here: a damaged file must stay as it is.
    Statement check(db, "SELECT version FROM store_format");
    int rc = check.Step();
    if (rc != SQLITE_ROW || check.Int(0) != kFormatVersion) {
        error = rc == SQLITE_ROW || rc == SQLITE_DONE ? ERROR_BADDB : FromSqlite(rc);
        if (error == ERROR_SUCCESS)
            error = ERROR_BADDB;
    }
    if (error == ERROR_SUCCESS) {
        Statement roots(db, "SELECT count(*) FROM reg_keys WHERE parent = 0");
        if (roots.Step() != SQLITE_ROW || roots.Int(0) != 3)
            error = ERROR_BADDB;
    }
    if (error == ERROR_SUCCESS)
        error =
            FromSqlite(sqlite3_exec(db, "PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr));
    if (error != ERROR_SUCCESS) {
        sqlite3_close(db);
        return error;
    }
    out.reset(new RegistryStore(db));
    return ERROR_SUCCESS;
}

LONG RegistryStore::Create(const std::filesystem::path& file, std::unique_ptr<RegistryStore>& out) {
    std::error_code ec;
    if (std::filesystem::exists(file, ec))
        return ERROR_ALREADY_EXISTS;
    sqlite3* db = nullptr;
    LONG error = OpenConnection(
        file, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, db);
    if (error != ERROR_SUCCESS)
        return error;
    // WAL lets readers go on while another process writes; the mode is kept in the file.
    int rc = sqlite3_exec(db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
    // A new store is filled under a temporary name and synced as a whole before it is put in
    // place, so its many first writes need not be synced one by one.
    if (rc == SQLITE_OK)
        rc = sqlite3_exec(db, "PRAGMA synchronous=OFF", nullptr, nullptr, nullptr);
    {
        WriteTransaction transaction(db);
        error = transaction.began();
        if (error == ERROR_SUCCESS && rc == SQLITE_OK)
            error = FromSqlite(sqlite3_exec(db, kSchema, nullptr, nullptr, nullptr));
        if (error == ERROR_SUCCESS) {
            Statement format(db, "INSERT INTO store_format(version) VALUES (?)");
            error = StepDone(format.Bind(1, kFormatVersion));
        }
        const std::pair<KeyId, const char*> roots[] = {{kLocalMachine, "HKEY_LOCAL_MACHINE"},
                                                       {kCurrentUser, "HKEY_CURRENT_USER"},
                                                       {kUsers, "HKEY_USERS"}};
        for (const auto& [id, name] : roots) {
            if (error != ERROR_SUCCESS)
                break;
            Statement insert(db,
                             "INSERT INTO reg_keys(id, parent, name, folded) VALUES (?, 0, ?, ?)");
            error = StepDone(
                insert.Bind(1, id).Bind(2, std::string_view(name)).Bind(3, FoldName(name)));
        }
        if (error == ERROR_SUCCESS)
            error = transaction.Commit();
    }
    if (error == ERROR_SUCCESS && rc != SQLITE_OK)
        error = FromSqlite(rc);
    if (error != ERROR_SUCCESS) {
        sqlite3_close(db);
        std::filesystem::remove(file, ec);
        return error;
    }
    out.reset(new RegistryStore(db));
    return ERROR_SUCCESS;
}

RegistryStore::~RegistryStore() {
    sqlite3_close(db_);
}

LONG RegistryStore::Lookup(KeyId parent, const std::string& folded, KeyId& id) {
    Statement find(db_, "SELECT id FROM reg_keys WHERE parent = ? AND folded = ?");
    int rc = find.Bind(1, parent).Bind(2, folded).Step();
    if (rc == SQLITE_ROW) {
        id = find.Int(0);
        return ERROR_SUCCESS;
    }
    return rc == SQLITE_DONE ? ERROR_FILE_NOT_FOUND : FromSqlite(rc);
}

LONG RegistryStore::CheckKey(KeyId id) {
    std::lock_guard lock(mutex_);
    return KeyPresent(db_, id);
}

LONG RegistryStore::KeyName(KeyId id, std::string& name) {
    std::lock_guard lock(mutex_);
    Statement find(db_, "SELECT name FROM reg_keys WHERE id = ?");
    int rc = find.Bind(1, id).Step();
    if (rc == SQLITE_ROW) {
        name = find.Text(0);
        return ERROR_SUCCESS;
    }
    return rc == SQLITE_DONE ? ERROR_KEY_DELETED : FromSqlite(rc);
}

LONG RegistryStore::FindKey(KeyId parent, const std::vector<std::string>& names, KeyId& id) {
    std::lock_guard lock(mutex_);
    LONG error = KeyPresent(db_, parent);
    if (error != ERROR_SUCCESS)
        return error;
    KeyId current = parent;
    for (const std::string& name : names) {
        error = Lookup(current, FoldName(name), current);
        if (error != ERROR_SUCCESS)
            return error;
    }
    id = current;
    return ERROR_SUCCESS;
}

LONG RegistryStore::CreateKey(KeyId parent, const std::vector<std::string>& names, KeyId& id,
                              bool& created) {
    std::lock_guard lock(mutex_);
    created = false;
    WriteTransaction transaction(db_);
    LONG error = BeganOnKey(db_, transaction, parent);
    if (error != ERROR_SUCCESS)
        return error;
    KeyId current = parent;
    for (const std::string& name : names) {
        std::string folded = FoldName(name);
        error = Lookup(current, folded, current);
        if (error == ERROR_FILE_NOT_FOUND) {
            Statement insert(db_, "INSERT INTO reg_keys(parent, name, folded) VALUES (?, ?, ?)");
            error = StepDone(insert.Bind(1, current).Bind(2, name).Bind(3, folded));
            current = sqlite3_last_insert_rowid(db_);
            created = true;
        }
        if (error != ERROR_SUCCESS)
            return error;
    }
    error = created ? transaction.Commit() : ERROR_SUCCESS;
    if (error != ERROR_SUCCESS) {
        created = false;
        return error;
    }
    id = current;
    return ERROR_SUCCESS;
}

LONG RegistryStore::GetValue(KeyId key, std::string_view name, RegValue& out) {
    std::lock_guard lock(mutex_);
    LONG error = KeyPresent(db_, key);
    if (error != ERROR_SUCCESS)
        return error;
    Statement find(db_, "SELECT name, type, data FROM reg_values WHERE key_id = ? AND folded = ?");
    int rc = find.Bind(1, key).Bind(2, FoldName(name)).Step();
    if (rc != SQLITE_ROW)
        return rc == SQLITE_DONE ? ERROR_FILE_NOT_FOUND : FromSqlite(rc);
    out = ValueRow(find);
    return ERROR_SUCCESS;
}

LONG RegistryStore::SetValue(KeyId key, std::string_view name, DWORD type,
                             const std::vector<uint8_t>& data) {
    std::lock_guard lock(mutex_);
    WriteTransaction transaction(db_);
    LONG error = BeganOnKey(db_, transaction, key);
    if (error != ERROR_SUCCESS)
        return error;
    // An existing value keeps its name's case and its place in the order.
    Statement upsert(
        db_, "INSERT INTO reg_values(key_id, name, folded, type, data) VALUES (?, ?, ?, ?, ?)"
             " ON CONFLICT(key_id, folded) DO UPDATE SET type = excluded.type,"
             " data = excluded.data");
    error = StepDone(
        upsert.Bind(1, key).Bind(2, name).Bind(3, FoldName(name)).Bind(4, type).Bind(5, data));
    return error == ERROR_SUCCESS ? transaction.Commit() : error;
}

LONG RegistryStore::DeleteValue(KeyId key, std::string_view name) {
    std::lock_guard lock(mutex_);
    WriteTransaction transaction(db_);
    LONG error = BeganOnKey(db_, transaction, key);
    if (error != ERROR_SUCCESS)
        return error;
    Statement remove(db_, "DELETE FROM reg_values WHERE key_id = ? AND folded = ?");
    error = StepDone(remove.Bind(1, key).Bind(2, FoldName(name)));
    if (error != ERROR_SUCCESS)
        return error;
    if (sqlite3_changes(db_) == 0)
        return ERROR_FILE_NOT_FOUND;
    return transaction.Commit();
}

LONG RegistryStore::DeleteTree(KeyId key, bool includeKey) {
    if (includeKey && key <= kUsers)
        return ERROR_ACCESS_DENIED;
    std::lock_guard lock(mutex_);
    WriteTransaction transaction(db_);
    LONG error = BeganOnKey(db_, transaction, key);
    if (error != ERROR_SUCCESS)
        return error;
    const char* const subtree =
        "WITH RECURSIVE tree(id) AS (SELECT id FROM reg_keys WHERE parent = ?"
        " UNION ALL SELECT k.id FROM reg_keys k JOIN tree t ON k.parent = t.id)";
    std::string deleteValues =
        std::string(subtree) + " DELETE FROM reg_values WHERE key_id IN tree OR key_id = ?";
    std::string deleteKeys = std::string(subtree) + " DELETE FROM reg_keys WHERE id IN tree";
    Statement values(db_, deleteValues.c_str());
    error = StepDone(values.Bind(1, key).Bind(2, key));
    if (error == ERROR_SUCCESS) {
        Statement keys(db_, deleteKeys.c_str());
        error = StepDone(keys.Bind(1, key));
    }
    if (error == ERROR_SUCCESS && includeKey) {
        Statement self(db_, "DELETE FROM reg_keys WHERE id = ?");
        error = StepDone(self.Bind(1, key));
    }
    return error == ERROR_SUCCESS ? transaction.Commit() : error;
}

LONG RegistryStore::ListValues(KeyId key, std::vector<RegValue>& out) {
    std::lock_guard lock(mutex_);
    LONG error = KeyPresent(db_, key);
    if (error != ERROR_SUCCESS)
        return error;
    out.clear();
    Statement list(db_, "SELECT name, type, data FROM reg_values WHERE key_id = ? ORDER BY rowid");
    return sql::ForEachRow(list.Bind(1, key), [&] { out.push_back(ValueRow(list)); });
}

LONG RegistryStore::ListSubkeys(KeyId key, std::vector<std::string>& out) {
    std::lock_guard lock(mutex_);
    LONG error = KeyPresent(db_, key);
    if (error != ERROR_SUCCESS)
        return error;
    out.clear();
    Statement list(db_, "SELECT name FROM reg_keys WHERE parent = ? ORDER BY id");
    return sql::ForEachRow(list.Bind(1, key), [&] { out.push_back(list.Text(0)); });
}

LONG MachineRegistry(std::shared_ptr<RegistryStore>& out) {
    static std::mutex mutex;
    static std::filesystem::path openedFile;
    static struct stat openedIdentity;
    static std::shared_ptr<RegistryStore> opened;
    std::filesystem::path file = Root() / "registry.db";
    // A machine removed and made again under the same root is a new store.
    struct stat identity = {};
    bool present = stat(file.c_str(), &identity) == 0;
    std::lock_guard lock(mutex);
    if (!opened || openedFile != file || !present || identity.st_dev != openedIdentity.st_dev ||
        identity.st_ino != openedIdentity.st_ino) {
        std::unique_ptr<RegistryStore> store;
        LONG error = RegistryStore::Open(file, store);
        if (error != ERROR_SUCCESS)
            return error;
        opened = std::move(store);
        openedFile = file;
        openedIdentity = identity;
    }
    out = opened;
    return ERROR_SUCCESS;
}

} // namespace zk::machine
