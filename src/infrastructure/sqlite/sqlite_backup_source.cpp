/*
 * Reads the local database for the cloud copy: the terminal's business, a table's columns, pages
 * of rows changed since a time, and the cursor and run record kept between runs. Pages follow the
 * order of updated_at, then rowid. The last row's pair is handed back so that the next call
 * resumes strictly after it, even among rows that share one updated_at. Each method holds the
 * database lock only while it runs.
 */
#include "infrastructure/sqlite/sqlite_backup_source.hpp"

#include <array>
#include <charconv>

#include "application/backup_tables.hpp"
#include "infrastructure/sql/quoted_identifier.hpp"

namespace tarvel {
namespace {

// A row that lacks a business belongs to this terminal's.
constexpr std::string_view kBusinessIdExpression =
    "COALESCE(business_id, (SELECT business_id FROM terminal LIMIT 1))";

// Quotes each column name, except business_id, which becomes the expression that fills a missing
// business from the terminal row.
std::string select_list(const std::vector<std::string>& columns) {
    std::string list;
    for (const std::string& column : columns) {
        if (!list.empty()) list += ", ";
        list += column == "business_id" ? std::string(kBusinessIdExpression) : quoted_identifier(column);
    }
    return list;
}

// Two hidden columns follow the requested ones: where the row stands in the paging order.
std::string page_query(std::string_view table, const std::vector<std::string>& columns, bool after) {
    // The first page takes every row from `since` on, inclusive. A later page resumes strictly
    // after the last row read, so rows sharing one updated_at are neither skipped nor read twice
    // across pages. Example: after (1000, 7), the row (1000, 8) follows and (1000, 7) does not.
    const std::string condition =
        after ? "updated_at > ?1 OR (updated_at = ?1 AND rowid > ?2)" : "updated_at >= ?1";
    // The limit's parameter number depends on what precedes it: ?3 after the two position values,
    // ?2 after since.
    return "SELECT " + select_list(columns) + ", \"updated_at\", rowid FROM " + std::string(table) +
           " WHERE " + condition + " ORDER BY updated_at, rowid LIMIT " + (after ? "?3" : "?2");
}

// Chooses the exported form by the stored type: integers and texts as read, reals as decimal text,
// and null for both null and blob.
Result<BackupValue> exported_value(const Statement& row, int index) {
    switch (row.column_storage_class(index)) {
        case Statement::StorageClass::Integer:
            return TRY(row.column_int64(index));
        case Statement::StorageClass::Real:
            return backup_real_text(TRY(row.column_double(index)));
        case Statement::StorageClass::Text:
            return TRY(row.column_text(index));
        case Statement::StorageClass::Null:
        case Statement::StorageClass::Blob:
            break;  // a blob's content is not exported
    }
    return nullptr;
}

// Keeps updated_at exactly as stored, a real or blob included, so that binding it back for the
// next page compares the same way the row did.
Result<StoredSortValue> stored_sort_value(const Statement& row, int index) {
    switch (row.column_storage_class(index)) {
        case Statement::StorageClass::Integer:
            return TRY(row.column_int64(index));
        case Statement::StorageClass::Real:
            return TRY(row.column_double(index));
        case Statement::StorageClass::Text:
            return TRY(row.column_text(index));
        case Statement::StorageClass::Blob:
            return StoredBlob{TRY(row.column_blob(index))};
        case Statement::StorageClass::Null:
            break;
    }
    return std::unexpected(
        AppError::internal("updated_at nulo en una fila leída"));  // the filter excludes it
}

Result<void> bind_sort_value(Statement& statement, int index, const StoredSortValue& value) {
    // Binds the position back with the type it was read with, so that SQLite orders it against
    // updated_at across storage classes as it ordered the rows.
    return std::visit(
        [&](const auto& stored) -> Result<void> {
            using T = std::decay_t<decltype(stored)>;
            if constexpr (std::is_same_v<T, std::int64_t>) return statement.bind_int64(index, stored);
            if constexpr (std::is_same_v<T, double>) return statement.bind_double(index, stored);
            if constexpr (std::is_same_v<T, std::string>) return statement.bind_text(index, stored);
            if constexpr (std::is_same_v<T, StoredBlob>) return statement.bind_blob(index, stored.bytes);
        },
        value);
}

}  // namespace

std::string backup_real_text(double value) {
    // The widest fixed form of a double is a little over 300 digits.
    std::array<char, 400> text{};
    // With a format and no precision, to_chars writes the shortest text that reads back to the
    // same double, here in fixed form; written.ptr marks where that text ends.
    const auto written =
        std::to_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed);
    return std::string(text.data(), written.ptr);
}

Result<std::optional<EntityId>> SqliteBackupSource::terminal_business_id() {
    auto connection = database_->lock();
    auto select = TRY(connection.prepare("SELECT business_id FROM terminal LIMIT 1"));
    // A terminal table without a row answers none; otherwise the stored business is answered,
    // which may itself be null.
    if (!TRY(select.step())) return std::optional<EntityId>{};
    return TRY(select.column_optional_text(0));
}

Result<std::vector<std::string>> SqliteBackupSource::table_columns(std::string_view table) {
    const std::string_view name = TRY(backup_table_name(table));
    auto connection = database_->lock();
    auto pragma = TRY(connection.prepare("PRAGMA table_info(" + std::string(name) + ")"));
    std::vector<std::string> columns;
    while (TRY(pragma.step())) {
        // Column 1 of table_info holds the column's name.
        std::string column = TRY(pragma.column_text(1));
        if (has_control_character(column)) {
            return std::unexpected(AppError::internal("La tabla " + std::string(name) +
                                                      " tiene una columna con un nombre no válido."));
        }
        columns.push_back(std::move(column));
    }
    return columns;
}

Result<BackupPage> SqliteBackupSource::rows_since(std::string_view table,
                                                  const std::vector<std::string>& columns, EpochMillis since,
                                                  std::size_t limit,
                                                  const std::optional<BackupPagePosition>& after) {
    // The table name is checked the same way before page_query puts it into the statement.
    const std::string_view name = TRY(backup_table_name(table));
    const std::string sql = page_query(name, columns, after.has_value());
    auto connection = database_->lock();
    auto select = TRY(connection.prepare(sql));
    // Parameters are bound in the order page_query writes them: the position pair or since, then
    // the limit.
    int next_parameter = 1;
    if (after) {
        TRY_VOID(bind_sort_value(select, next_parameter++, after->updated_at));
        TRY_VOID(select.bind_int64(next_parameter++, after->rowid));
    } else {
        TRY_VOID(select.bind_int64(next_parameter++, since));
    }
    TRY_VOID(select.bind_int64(next_parameter, static_cast<std::int64_t>(limit)));

    // The requested columns come first, so the hidden updated_at sits at index width and rowid at
    // width + 1.
    const int width = static_cast<int>(columns.size());
    BackupPage page;
    while (TRY(select.step())) {
        BackupRow row;
        row.reserve(columns.size());
        for (int index = 0; index < width; ++index) row.push_back(TRY(exported_value(select, index)));
        page.rows.push_back(std::move(row));
        // Overwritten for each row, so after the loop it holds the last row's position, and an
        // empty page leaves it as BackupPage starts it.
        page.last =
            BackupPagePosition{TRY(stored_sort_value(select, width)), TRY(select.column_int64(width + 1))};
    }
    return page;
}

Result<EpochMillis> SqliteBackupSource::get_cursor(std::string_view table) {
    auto connection = database_->lock();
    auto select = TRY(connection.prepare("SELECT cursor_ms FROM backup_cursors WHERE table_name = ?1"));
    TRY_VOID(select.bind_text(1, table));
    // A table without a cursor starts from 0, so its first run reads every row whose updated_at is
    // 0 or later.
    if (!TRY(select.step())) return EpochMillis{0};
    return TRY(select.column_int64(0));
}

Result<void> SqliteBackupSource::set_cursor(std::string_view table, EpochMillis cursor) {
    auto connection = database_->lock();
    // Upserts on table_name, so each table keeps one cursor and a later set replaces it.
    auto upsert =
        TRY(connection.prepare("INSERT INTO backup_cursors (table_name, cursor_ms) VALUES (?1, ?2) "
                               "ON CONFLICT(table_name) DO UPDATE SET cursor_ms = excluded.cursor_ms"));
    TRY_VOID(upsert.bind_text(1, table));
    TRY_VOID(upsert.bind_int64(2, cursor));
    return upsert.run();
}

Result<BackupRun> SqliteBackupSource::last_backup_run() {
    auto connection = database_->lock();
    auto select = TRY(connection.prepare(
        "SELECT last_attempt_ms, last_success_ms, last_error, rows_uploaded FROM backup_runs WHERE id = 1"));
    // The run record is the single row of id 1; until it is first recorded, an empty BackupRun is
    // answered.
    if (!TRY(select.step())) return BackupRun{};
    return BackupRun{TRY(select.column_optional_int64(0)), TRY(select.column_optional_int64(1)),
                     TRY(select.column_optional_text(2)), TRY(select.column_int64(3))};
}

Result<void> SqliteBackupSource::record_backup_run(const BackupRun& run) {
    auto connection = database_->lock();
    // All four fields are written every time, so a run without a success or an error stores null
    // in that field.
    auto upsert = TRY(connection.prepare(
        "INSERT INTO backup_runs (id, last_attempt_ms, last_success_ms, last_error, rows_uploaded) "
        "VALUES (1, ?1, ?2, ?3, ?4) "
        "ON CONFLICT(id) DO UPDATE SET last_attempt_ms = excluded.last_attempt_ms, "
        "last_success_ms = excluded.last_success_ms, last_error = excluded.last_error, "
        "rows_uploaded = excluded.rows_uploaded"));
    TRY_VOID(upsert.bind_optional_int64(1, run.last_attempt_ms));
    TRY_VOID(upsert.bind_optional_int64(2, run.last_success_ms));
    TRY_VOID(upsert.bind_optional_text(3, run.last_error));
    TRY_VOID(upsert.bind_int64(4, run.rows_uploaded));
    return upsert.run();
}

}  // namespace tarvel
