#include "infrastructure/sqlite/restore_source.hpp"

#include <sqlite3.h>
#include <sys/stat.h>

#include <system_error>

#include "application/ports/local_backup_store.hpp"
#include "infrastructure/platform/durable_files.hpp"
#include "infrastructure/sqlite/local_migrations.hpp"
#include "infrastructure/sqlite/side_connection.hpp"
#include "infrastructure/sqlite/sqlite_error.hpp"
#include "infrastructure/sqlite/statement.hpp"

namespace tarvel {
namespace {

AppError not_a_tarvel_database() {
    return AppError::validation(std::string(NOT_A_TARVEL_DATABASE));
}

Result<std::int64_t> read_integer(sqlite3* connection, std::string_view sql) {
    auto statement = TRY(Statement::prepare(connection, sql));
    if (!TRY(statement.step())) return std::unexpected(AppError::internal(std::string(sql) + ": sin fila"));
    return statement.column_int64(0);
}

bool is_damage(int code) {
    const int primary = code & 0xFF;
    return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

// quick_check answers one row "ok", or rows describing each problem it found.
Result<void> check_pages(sqlite3* connection) {
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(connection, "PRAGMA quick_check", -1, &raw, nullptr) != SQLITE_OK) {
        if (is_damage(sqlite3_extended_errcode(connection))) return std::unexpected(not_a_tarvel_database());
        return std::unexpected(sqlite_error(connection));
    }
    std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> statement(raw, sqlite3_finalize);
    const int code = sqlite3_step(raw);
    if (code == SQLITE_ROW) {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(raw, 0));
        if (text != nullptr && std::string_view(text) == "ok") return {};
        return std::unexpected(not_a_tarvel_database());
    }
    if (is_damage(code)) return std::unexpected(not_a_tarvel_database());
    return std::unexpected(sqlite_error(connection));
}

void remove_with_sidecars(const std::filesystem::path& file) {
    std::error_code ignored;
    for (const char* suffix : {"", "-journal", "-wal", "-shm"}) {
        std::filesystem::remove(file.string() + suffix, ignored);
    }
}

Result<void> copy_pages(const std::filesystem::path& source, const std::filesystem::path& staging) {
    SideConnection from = TRY(open_side_connection(source, SQLITE_OPEN_READONLY));
    SideConnection to = TRY(open_side_connection(staging, SQLITE_OPEN_READWRITE));
    sqlite3_backup* backup = sqlite3_backup_init(to.get(), "main", from.get(), "main");
    if (backup == nullptr) return std::unexpected(sqlite_error(to.get()));
    const int stepped = sqlite3_backup_step(backup, -1);
    const int finished = sqlite3_backup_finish(backup);
    if (stepped != SQLITE_DONE || finished != SQLITE_OK) {
        if (is_damage(stepped)) return std::unexpected(not_a_tarvel_database());
        return std::unexpected(sqlite_error(to.get()));
    }
    TRY_VOID(check_pages(to.get()));
    return {};
}

}  // namespace

Result<void> check_restore_source(const std::filesystem::path& source) {
    struct stat found {};
    if (::stat(source.c_str(), &found) != 0) return std::unexpected(last_os_error());
    if (!S_ISREG(found.st_mode)) return std::unexpected(not_a_tarvel_database());

    SideConnection connection = TRY(open_side_connection(source, SQLITE_OPEN_READONLY));
    const std::int64_t users = TRY(read_integer(
        connection.get(), "SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = 'users'"));
    if (users == 0) return std::unexpected(not_a_tarvel_database());
    // A file of a newer release would be taken as if this program knew all its tables.
    const std::int64_t version = TRY(read_integer(connection.get(), "PRAGMA user_version"));
    if (version < 0 || version > LOCAL_SCHEMA_VERSION) return std::unexpected(not_a_tarvel_database());
    return {};
}

Result<void> write_staging_copy(const std::filesystem::path& source, const std::filesystem::path& staging) {
    remove_with_sidecars(staging);
    auto written = [&]() -> Result<void> {
        TRY_VOID(create_private_file(staging));
        TRY_VOID(copy_pages(source, staging));
        return sync_file(staging);
    }();
    if (!written) remove_with_sidecars(staging);
    return written;
}

}  // namespace tarvel
