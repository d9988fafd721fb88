#include "infrastructure/sqlite/restore_source.hpp"

#include <sqlite3.h>
#include <sys/stat.h>

#include <array>
#include <cstring>
#include <fstream>
#include <future>
#include <system_error>

#include "application/ports/local_backup_store.hpp"
#include "infrastructure/platform/durable_files.hpp"
#include "infrastructure/sqlite/local_migrations.hpp"
#include "infrastructure/sqlite/local_schema_check.hpp"
#include "infrastructure/sqlite/program_tables_from_copy.hpp"
#include "infrastructure/sqlite/side_connection.hpp"
#include "infrastructure/sqlite/sqlite_error.hpp"
#include "infrastructure/sqlite/statement.hpp"

namespace tarvel {
namespace {

constexpr std::string_view STAGING_MARK = ".importing";

// A failure on the connection as the user should see it: a damaged file, or one that is no database, is
// refused like a foreign file; anything else is the engine's text.
AppError failure_on(sqlite3* connection) {
    if (is_damage_code(sqlite3_extended_errcode(connection))) return not_a_tarvel_database();
    return sqlite_error(connection);
}

// What the computer lacks (space, memory, access) rather than what the file is.
bool is_environment_code(int code) {
    switch (code & 0xFF) {
        case SQLITE_IOERR:
        case SQLITE_FULL:
        case SQLITE_NOMEM:
        case SQLITE_CANTOPEN:
        case SQLITE_READONLY:
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
        case SQLITE_PERM:
        case SQLITE_INTERRUPT:
        case SQLITE_NOLFS:
            return true;
        default:
            return false;
    }
}

template <typename T>
Result<T> seen_by_user(sqlite3* connection, Result<T> result) {
    if (!result) return std::unexpected(failure_on(connection));
    return result;
}

Result<std::int64_t> read_integer(sqlite3* connection, std::string_view sql) {
    return seen_by_user(connection, [&]() -> Result<std::int64_t> {
        auto statement = TRY(Statement::prepare(connection, sql));
        if (!TRY(statement.step()))
            return std::unexpected(AppError::internal(std::string(sql) + ": sin fila"));
        return statement.column_int64(0);
    }());
}

Result<void> execute(sqlite3* connection, const char* sql) {
    if (sqlite3_exec(connection, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
        return std::unexpected(failure_on(connection));
    return {};
}

// quick_check answers one row "ok", or rows describing each problem it found.
Result<void> check_pages(sqlite3* connection) {
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(connection, "PRAGMA quick_check", -1, &raw, nullptr) != SQLITE_OK)
        return std::unexpected(failure_on(connection));
    std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> statement(raw, sqlite3_finalize);
    const int code = sqlite3_step(raw);
    if (code == SQLITE_ROW) {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(raw, 0));
        if (text != nullptr && std::string_view(text) == "ok") return {};
        return std::unexpected(not_a_tarvel_database());
    }
    if (is_damage_code(code)) return std::unexpected(not_a_tarvel_database());
    return std::unexpected(sqlite_error(connection));
}

// The steps that bring "pos.db" up to date fail on a foreign file that happens to share a table name
// with them; only a failure of the computer itself is not the file's fault.
Result<void> migrate(sqlite3* connection) {
    if (auto migrated = migrate_local_database(connection); !migrated) {
        if (is_environment_code(sqlite3_extended_errcode(connection))) return migrated;
        return std::unexpected(not_a_tarvel_database());
    }
    return {};
}

Result<void> copy_pages(const std::filesystem::path& source, sqlite3* to) {
    SideConnection from = TRY(open_side_connection(source, SQLITE_OPEN_READONLY));
    sqlite3_backup* backup = sqlite3_backup_init(to, "main", from.get(), "main");
    if (backup == nullptr) return std::unexpected(sqlite_error(to));
    const int stepped = sqlite3_backup_step(backup, -1);
    const int finished = sqlite3_backup_finish(backup);
    if (stepped != SQLITE_DONE || finished != SQLITE_OK) {
        if (is_damage_code(stepped) || is_damage_code(finished))
            return std::unexpected(not_a_tarvel_database());
        return std::unexpected(sqlite_error(to));
    }
    return {};
}

// The chosen file's pages, migrated as they are, in a file of its own: what the staged file takes its
// rows from.
Result<void> bring_up_to_date(const std::filesystem::path& source, const std::filesystem::path& staging) {
    SideConnection to = TRY(open_side_connection(staging, SQLITE_OPEN_READWRITE));
    // Read only beside it and deleted after: a crash leaves a staging leftover whatever state it is in,
    // so nothing written here is ever synced.
    TRY_VOID(execute(to.get(), "PRAGMA synchronous = OFF"));
    TRY_VOID(copy_pages(source, to.get()));
    // No log file beside the copy: everything written here is in the file itself when it closes.
    TRY_VOID(execute(to.get(), "PRAGMA journal_mode = MEMORY"));
    TRY_VOID(execute(to.get(), "PRAGMA foreign_keys = ON"));
    TRY_VOID(migrate(to.get()));
    return check_local_schema(to.get());
}

// Migrating a damaged file fails or leaves it damaged, and its tables are only read from then on, so the
// look for damage may come after the migration and read beside the copy of the rows.
Result<void> check_pages_of(const std::filesystem::path& staging) {
    SideConnection connection = TRY(open_side_connection(staging, SQLITE_OPEN_READONLY));
    return check_pages(connection.get());
}

// SQLite takes a database's size from its header only while that size is valid (not zero, and the change
// counter at byte 24 equal to the "version valid for" number at byte 92); otherwise it counts every page
// of the file, so a copy with a long tail (sparse on disk) would become a "pos.db" as large as the tail.
// Every SQLite since 3.7.0 writes a valid size, so copies made by this program, by any earlier build of
// it or by SQLite's own tools always have one: a file without it is refused rather than sized by its
// length.
Result<void> check_header_size(const std::filesystem::path& source) {
    constexpr std::size_t HEADER_BYTES = 100;
    constexpr std::string_view MAGIC{"SQLite format 3\0", 16};
    std::array<char, HEADER_BYTES> header{};
    std::ifstream file(source, std::ios::binary);
    if (!file) return std::unexpected(last_os_error());
    file.read(header.data(), header.size());
    if (file.bad()) return std::unexpected(last_os_error());
    if (static_cast<std::size_t>(file.gcount()) < HEADER_BYTES ||
        std::string_view(header.data(), MAGIC.size()) != MAGIC) {
        return std::unexpected(not_a_tarvel_database());
    }
    const char* const page_count = header.data() + 28;
    const bool size_valid = std::memcmp(header.data() + 24, header.data() + 92, 4) == 0 &&
                            std::memcmp(page_count, "\0\0\0\0", 4) != 0;
    if (!size_valid) return std::unexpected(not_a_tarvel_database());
    return {};
}

void remove_with_journal(const std::filesystem::path& file) {
    std::error_code ignored;
    for (const char* suffix : {"", "-journal", "-wal", "-shm"})
        std::filesystem::remove(file.string() + suffix, ignored);
}

}  // namespace

Result<void> check_restore_source(const std::filesystem::path& source) {
    struct stat found {};
    if (::stat(source.c_str(), &found) != 0) return std::unexpected(last_os_error());
    if (!S_ISREG(found.st_mode)) return std::unexpected(not_a_tarvel_database());
    TRY_VOID(check_header_size(source));

    SideConnection connection = TRY(open_side_connection(source, SQLITE_OPEN_READONLY));
    const std::int64_t users = TRY(read_integer(
        connection.get(), "SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = 'users'"));
    if (users == 0) return std::unexpected(not_a_tarvel_database());
    // A file of a newer release would be taken as if this program knew all its tables.
    const std::int64_t version = TRY(read_integer(connection.get(), "PRAGMA user_version"));
    if (version < 0 || version > LOCAL_SCHEMA_VERSION) return std::unexpected(not_a_tarvel_database());
    return {};
}

Result<StagedRestore> StagedRestore::prepare(const std::filesystem::path& source,
                                             const std::filesystem::path& live, CloudMode mode) {
    const std::string prefix = live.filename().string() + std::string(STAGING_MARK) + "-";
    const StagedRestore copy(TRY(create_private_temporary(live.parent_path(), prefix)));
    TRY_VOID(bring_up_to_date(source, copy.file()));
    // The look for damage reads the whole copy on a connection and a thread of its own while the rows are
    // copied, which takes the longer; the outcome waits for both, and damage found answers first.
    auto whole = std::async(std::launch::async, check_pages_of, copy.file());
    auto filled = [&]() -> Result<StagedRestore> {
        StagedRestore made(TRY(create_private_temporary(live.parent_path(), prefix)));
        TRY_VOID(fill_from_copy(made.file(), copy.file(), mode));
        return made;
    }();
    TRY_VOID(whole.get());
    return filled;
}

StagedRestore::StagedRestore(StagedRestore&& other) noexcept : file_(std::move(other.file_)) {
    other.file_.clear();
}

StagedRestore::~StagedRestore() {
    if (!file_.empty()) remove_with_journal(file_);
}

bool is_staging_leftover(const std::filesystem::path& live, const std::string& name) {
    return name.starts_with(live.filename().string() + std::string(STAGING_MARK));
}

std::string received_file_prefix(const std::filesystem::path& live) {
    return live.filename().string() + std::string(STAGING_MARK) + ".received-";
}

}  // namespace tarvel
