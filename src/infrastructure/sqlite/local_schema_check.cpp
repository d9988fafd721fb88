/*
 * Derives the expected schema by migrating a fresh in-memory database and reading back each
 * table's columns, then checks another connection's database against it. local_schema builds that
 * list once per process and keeps the result, including an error. check_local_schema walks the
 * list with check_table, which confirms that each name is a table, that every column exists, and
 * that a SELECT of all of them prepares and steps. Engine errors that mean a missing object or a
 * damaged file become the error for a file that is not this program's; other errors are passed on
 * unchanged.
 */
#include "infrastructure/sqlite/local_schema_check.hpp"

#include <sqlite3.h>

#include <algorithm>

#include "application/ports/local_backup_store.hpp"
#include "infrastructure/sql/quoted_identifier.hpp"
#include "infrastructure/sqlite/local_migrations.hpp"
#include "infrastructure/sqlite/side_connection.hpp"
#include "infrastructure/sqlite/sqlite_error.hpp"
#include "infrastructure/sqlite/statement.hpp"

namespace tarvel {
namespace {

// The condition is pasted into the SQL as text, so callers pass only fixed conditions; the table
// name is bound as a parameter. Columns come back in declared order (cid).
Result<std::vector<std::string>> column_names(sqlite3* connection, const std::string& table,
                                              std::string_view where = "1") {
    auto statement = TRY(Statement::prepare(
        connection, "SELECT name FROM pragma_table_info(?1) WHERE " + std::string(where) + " ORDER BY cid"));
    TRY_VOID(statement.bind_text(1, table));
    std::vector<std::string> columns;
    while (TRY(statement.step())) columns.push_back(TRY(statement.column_text(0)));
    return columns;
}

Result<std::vector<SchemaTable>> read_migrated_schema() {
    sqlite3* raw = nullptr;
    // Opened without SQLite's own mutex because the handle never leaves this function.
    const int opened =
        sqlite3_open_v2(":memory:", &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
    // Wrapped before the result is checked, since sqlite3_open_v2 may return a handle even when
    // the open fails.
    const SideConnection connection(raw);
    if (opened != SQLITE_OK) return std::unexpected(sqlite_error(raw));
    TRY_VOID(migrate_local_database(raw));
    // SQLite's own tables (sqlite_sequence) come and go with the data, not with the schema.
    auto tables = TRY(Statement::prepare(
        raw,
        "SELECT name FROM sqlite_schema WHERE type = 'table' AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\' "
        "ORDER BY name"));
    std::vector<SchemaTable> schema;
    while (TRY(tables.step())) schema.push_back({TRY(tables.column_text(0)), {}, {}, {}});
    for (auto& table : schema) {
        table.columns = TRY(column_names(raw, table.name));
        table.integer_columns = TRY(column_names(raw, table.name, "instr(upper(type), 'INT') > 0"));
        table.not_null_columns = TRY(column_names(raw, table.name, "\"notnull\" = 1"));
    }
    return schema;
}

// A missing table or column is SQLITE_ERROR at prepare; damage shows as its own codes.
AppError refusal_or_failure(sqlite3* connection) {
    const int code = sqlite3_extended_errcode(connection);
    // The low byte of an extended code is its primary code, so every SQLITE_ERROR variant counts
    // as a refusal.
    if ((code & 0xFF) == SQLITE_ERROR || is_damage_code(code)) return not_a_tarvel_database();
    return sqlite_error(connection);
}

Result<void> check_table(sqlite3* connection, const SchemaTable& table) {
    {
        auto kind = TRY(Statement::prepare(connection, "SELECT type FROM sqlite_schema WHERE name = ?1"));
        TRY_VOID(kind.bind_text(1, table.name));
        // Kept as a Result rather than passed through TRY, so that a failure can be sorted into a
        // refusal or an engine error.
        auto found = kind.step();
        if (!found) return std::unexpected(refusal_or_failure(connection));
        if (!*found || TRY(kind.column_text(0)) != "table") return std::unexpected(not_a_tarvel_database());
    }
    // Each column looked up by name first: in a SELECT, SQLite would take a quoted name that matches no
    // column for a text value and run.
    const auto present = column_names(connection, table.name);
    if (!present) return std::unexpected(refusal_or_failure(connection));
    for (const auto& column : table.columns) {
        if (std::find(present->begin(), present->end(), column) == present->end())
            return std::unexpected(not_a_tarvel_database());
    }
    std::string sql = "SELECT ";
    for (std::size_t i = 0; i < table.columns.size(); ++i)
        sql += (i ? ", " : "") + quoted_identifier(table.columns[i]);
    sql += " FROM " + quoted_identifier(table.name) + " LIMIT 1";
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(connection, sql.c_str(), -1, &raw, nullptr) != SQLITE_OK) {
        return std::unexpected(refusal_or_failure(connection));
    }
    // Both a row and no row pass: an empty table still shows that every column can be read.
    const int stepped = sqlite3_step(raw);
    sqlite3_finalize(raw);
    if (stepped != SQLITE_ROW && stepped != SQLITE_DONE)
        return std::unexpected(refusal_or_failure(connection));
    return {};
}

}  // namespace

const Result<std::vector<SchemaTable>>& local_schema() {
    // A function-local static, built on the first call and only once even when threads call at the
    // same time. A failed build is kept and returned on every later call.
    static const Result<std::vector<SchemaTable>> schema = read_migrated_schema();
    return schema;
}

Result<void> check_local_schema(sqlite3* connection) {
    const auto& schema = local_schema();
    if (!schema) return std::unexpected(schema.error());
    for (const auto& table : *schema) TRY_VOID(check_table(connection, table));
    return {};
}

}  // namespace tarvel
