#include "platform/machine/RegistrySql.h"

namespace zk::machine::sql {

LONG FromSqlite(int rc) {
    switch (rc & 0xFF) {
    case SQLITE_OK:
    case SQLITE_DONE:
    case SQLITE_ROW:
        return ERROR_SUCCESS;
    case SQLITE_NOTADB:
    case SQLITE_CORRUPT:
    case SQLITE_SCHEMA:
    case SQLITE_ERROR: // a missing table or column: not one of our stores
        return ERROR_BADDB;
    case SQLITE_CANTOPEN:
        return ERROR_CANTOPEN;
    case SQLITE_NOMEM:
        return ERROR_NOT_ENOUGH_MEMORY;
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_AUTH:
        return ERROR_ACCESS_DENIED;
    default: // busy beyond the timeout, I/O errors, a full disk
        return ERROR_REGISTRY_IO_FAILED;
    }
}

LONG StepDone(Statement& statement) {
    int rc = statement.Step();
    return rc == SQLITE_DONE ? ERROR_SUCCESS : FromSqlite(rc == SQLITE_ROW ? SQLITE_ERROR : rc);
}

} // namespace zk::machine::sql
