// The SQLite pieces the registry store is built from: result codes as Win32 errors, prepared
// statements with bound parameters, and write transactions.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <sqlite3.h>

#include <windows.h>

namespace zk::machine::sql {

// The Win32 error for an SQLite result code.
LONG FromSqlite(int rc);

// One prepared statement; parameters are always bound, never spliced into the text.
class Statement {
public:
    Statement(sqlite3* db, const char* sql) {
        rc_ = sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr);
    }
    ~Statement() { sqlite3_finalize(stmt_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    bool ok() const { return rc_ == SQLITE_OK; }
    int prepareResult() const { return rc_; }
    Statement& Bind(int index, int64_t value) {
        if (ok())
            sqlite3_bind_int64(stmt_, index, value);
        return *this;
    }
    Statement& Bind(int index, std::string_view text) {
        if (ok())
            sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()),
                              SQLITE_TRANSIENT);
        return *this;
    }
    Statement& Bind(int index, const std::vector<uint8_t>& blob) {
        if (ok())
            sqlite3_bind_blob(stmt_, index,
                              blob.empty() ? "" : static_cast<const void*>(blob.data()),
                              static_cast<int>(blob.size()), SQLITE_TRANSIENT);
        return *this;
    }
    int Step() { return ok() ? sqlite3_step(stmt_) : rc_; }
    int64_t Int(int column) { return sqlite3_column_int64(stmt_, column); }
    std::string Text(int column) {
        const unsigned char* text = sqlite3_column_text(stmt_, column);
        return text ? std::string(reinterpret_cast<const char*>(text),
                                  static_cast<size_t>(sqlite3_column_bytes(stmt_, column)))
                    : std::string();
    }
    std::vector<uint8_t> Blob(int column) {
        const uint8_t* data = static_cast<const uint8_t*>(sqlite3_column_blob(stmt_, column));
        size_t size = static_cast<size_t>(sqlite3_column_bytes(stmt_, column));
        return data ? std::vector<uint8_t>(data, data + size) : std::vector<uint8_t>();
    }

private:
    sqlite3_stmt* stmt_ = nullptr;
    int rc_;
};

// A write transaction taken at once (BEGIN IMMEDIATE), so that two writers never deadlock on
// upgrading their locks; rolled back unless committed.
class WriteTransaction {
public:
    explicit WriteTransaction(sqlite3* db) : db_(db) {
        rc_ = sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    }
    ~WriteTransaction() {
        if (rc_ == SQLITE_OK && !done_)
            sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    LONG began() const { return FromSqlite(rc_); }
    LONG Commit() {
        done_ = true;
        int rc = sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
        if (rc != SQLITE_OK)
            sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        return FromSqlite(rc);
    }

private:
    sqlite3* db_;
    int rc_;
    bool done_ = false;
};

// Steps a statement that returns no rows: ERROR_SUCCESS once it is done.
LONG StepDone(Statement& statement);

// Steps through all rows, calling `onRow` at each; ERROR_SUCCESS once all were read.
template <typename OnRow> LONG ForEachRow(Statement& statement, OnRow onRow) {
    int rc;
    while ((rc = statement.Step()) == SQLITE_ROW)
        onRow();
    return rc == SQLITE_DONE ? ERROR_SUCCESS : FromSqlite(rc);
}

} // namespace zk::machine::sql
