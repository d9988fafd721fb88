#include "infrastructure/sqlite/program_tables_from_copy.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "application/ports/local_backup_store.hpp"
#include "infrastructure/platform/durable_files.hpp"
#include "infrastructure/sql/quoted_identifier.hpp"
#include "infrastructure/sqlite/local_migrations.hpp"
#include "infrastructure/sqlite/local_schema_check.hpp"
#include "infrastructure/sqlite/program_schema_objects.hpp"
#include "infrastructure/sqlite/receipt_numbers_forward.hpp"
#include "infrastructure/sqlite/restore_sql_functions.hpp"
#include "infrastructure/sqlite/restored_row_rules.hpp"
#include "infrastructure/sqlite/side_connection.hpp"
#include "infrastructure/sqlite/sqlite_error.hpp"
#include "infrastructure/sqlite/statement.hpp"
#include "infrastructure/sqlite/transaction.hpp"

namespace tarvel {
namespace {

// The copy's rows breaking a definition of ours (a NOT NULL, a UNIQUE, a CHECK, an INTEGER PRIMARY KEY
// given text) are the copy's fault, as damage is.
bool is_refusal_code(int code) {
    return (code & 0xFF) == SQLITE_CONSTRAINT || (code & 0xFF) == SQLITE_MISMATCH || is_damage_code(code);
}

AppError failure_on(sqlite3* connection) {
    if (is_refusal_code(sqlite3_extended_errcode(connection))) return not_a_tarvel_database();
    return sqlite_error(connection);
}

Result<void> execute(sqlite3* connection, const std::string& sql) {
    if (sqlite3_exec(connection, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK)
        return std::unexpected(failure_on(connection));
    return {};
}

Result<std::vector<std::string>> texts(sqlite3* connection, std::string_view sql, std::string_view bound) {
    auto statement = TRY(Statement::prepare(connection, sql));
    if (!bound.empty()) TRY_VOID(statement.bind_text(1, bound));
    std::vector<std::string> values;
    while (TRY(statement.step())) values.push_back(TRY(statement.column_text(0)));
    return values;
}

// Whether the program's table keeps its row id in a column of its own (an INTEGER PRIMARY KEY), which
// then comes over with the columns.
Result<bool> row_id_is_a_column(sqlite3* connection, const std::string& table) {
    auto statement = TRY(Statement::prepare(
        connection,
        "SELECT count(*) = 1 AND max(upper(type)) = 'INTEGER' FROM pragma_table_info(?1, 'main') "
        "WHERE pk > 0"));
    TRY_VOID(statement.bind_text(1, table));
    if (!TRY(statement.step())) return false;
    return TRY(statement.column_int64(0)) != 0;
}

// The name under which the copy's table answers its row ids: none when it has none (WITHOUT ROWID) or
// its own columns hide every name of them.
Result<std::optional<std::string>> copy_row_id_name(sqlite3* connection, const std::string& table) {
    {
        auto kind = TRY(Statement::prepare(
            connection, "SELECT wr FROM pragma_table_list WHERE schema = 'chosen' AND name = ?1"));
        TRY_VOID(kind.bind_text(1, table));
        if (!TRY(kind.step()) || TRY(kind.column_int64(0)) != 0) return std::optional<std::string>{};
    }
    auto columns = TRY(texts(connection, "SELECT lower(name) FROM pragma_table_xinfo(?1, 'chosen')", table));
    for (const std::string_view name : {"rowid", "_rowid_", "oid"}) {
        if (std::find(columns.begin(), columns.end(), name) == columns.end())
            return std::optional<std::string>(name);
    }
    return std::optional<std::string>{};
}

// How each of the program's integer columns of `table` is read from the copy: as it is where the copy's
// column has integer affinity too, so that the value checked is the value stored; else as our column would
// store it. The tables are not STRICT, so a copy's column of another type may hold a whole number as text
// or as a real ('12', 5.0), which then comes in as a number.
Result<std::map<std::string, std::string>> copy_values(sqlite3* connection, const SchemaTable& table) {
    auto statement = TRY(Statement::prepare(
        connection, "SELECT name FROM pragma_table_info(?1, 'chosen') WHERE instr(upper(type), 'INT') > 0"));
    TRY_VOID(statement.bind_text(1, table.name));
    std::vector<std::string> integer_in_copy;
    while (TRY(statement.step())) integer_in_copy.push_back(TRY(statement.column_text(0)));
    std::map<std::string, std::string> values;
    for (const auto& column : table.columns) values[column] = quoted_identifier(column);
    for (const auto& column : table.integer_columns) {
        if (std::ranges::find(integer_in_copy, column) == integer_in_copy.end())
            values[column] = "whole_number_as_stored(" + quoted_identifier(column) + ")";
    }
    return values;
}

ColumnValue value_in(const std::map<std::string, std::string>& values) {
    return [&values](std::string_view column) { return values.at(std::string(column)); };
}

// The rows come in the order of the copy's row ids and take new ones in that order, so that what orders
// by them (a sale's lines, the cloud copy's cursor) reads as before; giving each its old row id would cost
// a look-up per row. Each row is judged by our rules as it is read, so a copy the till could not run on is
// refused without reading a table again once written.
Result<void> copy_rows(sqlite3* connection, const SchemaTable& table) {
    const auto values = TRY(copy_values(connection, table));
    std::string into;
    std::string from;
    for (const auto& column : table.columns) {
        into += (into.empty() ? "" : ", ") + quoted_identifier(column);
        from += (from.empty() ? "" : ", ") + values.at(column);
    }
    std::string order;
    if (!TRY(row_id_is_a_column(connection, table.name))) {
        if (const auto row_id = TRY(copy_row_id_name(connection, table.name))) order = " ORDER BY " + *row_id;
    }
    const std::string condition = restored_row_condition(table, value_in(values));
    return execute(connection, "INSERT INTO main." + quoted_identifier(table.name) + " (" + into +
                                   ") SELECT " + from + " FROM chosen." + quoted_identifier(table.name) +
                                   " WHERE CASE WHEN " + condition + " THEN 1 ELSE refuse_copy() END" +
                                   order);
}

// Whether a query answering 1 or 0 answers 1.
Result<bool> holds(sqlite3* connection, const std::string& query) {
    auto statement = TRY(Statement::prepare(connection, query));
    return TRY(statement.step()) && TRY(statement.column_int64(0)) != 0;
}

// Read from the copy before any of its rows come in.
Result<void> check_copy_as_a_whole(sqlite3* connection, const std::vector<SchemaTable>& schema,
                                   CloudMode mode) {
    const auto users = std::ranges::find(schema, std::string("users"), &SchemaTable::name);
    if (users == schema.end()) return std::unexpected(AppError::internal("el esquema no tiene usuarios"));
    const auto values = TRY(copy_values(connection, *users));
    // A copy that is not whole is told as such before anything is said of who could sign in after it.
    if (!TRY(holds(connection, restored_copy_condition("chosen"))))
        return std::unexpected(not_a_tarvel_database());
    if (!TRY(holds(connection, restored_administrator_condition("chosen", value_in(values), mode))))
        return std::unexpected(no_active_administrator());
    if (!TRY(holds(connection, restored_sign_in_condition("chosen", value_in(values), mode))))
        return std::unexpected(no_administrator_signs_in_here());
    return {};
}

// Ids of deleted rows stay used: the copy's counter is carried over before its rows, which only raise it.
Result<void> carry_autoincrement_counters(sqlite3* connection) {
    const auto counters = TRY(
        texts(connection,
              "SELECT name FROM chosen.sqlite_schema WHERE type = 'table' AND name = 'sqlite_sequence'", {}));
    if (counters.empty()) return {};
    return execute(
        connection,
        "INSERT INTO main.sqlite_sequence (name, seq) SELECT name, max(seq) FROM chosen.sqlite_sequence "
        "WHERE typeof(seq) = 'integer' AND name IN (SELECT name FROM main.sqlite_schema "
        "WHERE type = 'table' AND sql LIKE '%AUTOINCREMENT%') GROUP BY name");
}

Result<void> fill_tables(sqlite3* connection, const std::filesystem::path& copy, CloudMode mode) {
    const auto& schema = local_schema();
    if (!schema) return std::unexpected(schema.error());
    {
        // Under the name "chosen", which every statement below reads the copy by.
        auto attach = TRY(Statement::prepare(connection, "ATTACH DATABASE ?1 AS chosen"));
        TRY_VOID(attach.bind_text(1, copy.string()));
        TRY_VOID(attach.run());
    }
    auto filled = [&]() -> Result<void> {
        TRY_VOID(check_copy_as_a_whole(connection, *schema, mode));
        auto transaction = TRY(Transaction::begin(connection));
        TRY_VOID(carry_autoincrement_counters(connection));
        for (const auto& table : *schema) TRY_VOID(copy_rows(connection, table));
        TRY_VOID(count_up_to_own_receipts(connection));
        return transaction.commit();
    }();
    if (sqlite3_exec(connection, "DETACH DATABASE chosen", nullptr, nullptr, nullptr) != SQLITE_OK && filled)
        return std::unexpected(sqlite_error(connection));
    return filled;
}

}  // namespace

Result<void> fill_from_copy(const std::filesystem::path& target, const std::filesystem::path& copy,
                            CloudMode mode) {
    std::error_code failure;
    const std::filesystem::path copy_file = std::filesystem::absolute(copy, failure);
    if (failure) return std::unexpected(os_error(failure));
    SideConnection connection = TRY(open_side_connection(target, SQLITE_OPEN_READWRITE));
    // No log file beside the target, and no sync until the whole file is written: a file cut short is a
    // staging leftover, never the live one.
    TRY_VOID(execute(connection.get(), "PRAGMA journal_mode = DELETE"));
    TRY_VOID(execute(connection.get(), "PRAGMA synchronous = OFF"));
    // The rows come in table by table, not parents first.
    TRY_VOID(execute(connection.get(), "PRAGMA foreign_keys = OFF"));
    // The rows come in under the migrations' indexes: a copy's rows are in the order they were written,
    // as are most of those indexes' keys, so their entries are mostly appended; building the indexes
    // after the rows was no faster.
    TRY_VOID(migrate_local_database(connection.get()));
    TRY_VOID(register_restore_functions(connection.get()));
    TRY_VOID(fill_tables(connection.get(), copy_file, mode));
    LocalDatabase filled(connection.release(), target);
    // Building the stock levels sums each product's movements; sums beyond 64 bits are the copy's.
    auto built = keep_only_program_objects(filled);
    if (!built && is_integer_overflow(built.error())) return std::unexpected(not_a_tarvel_database());
    return built;
}

}  // namespace tarvel
