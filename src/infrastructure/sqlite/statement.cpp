/*
 * Owns one prepared SQLite statement, made either fresh or taken from a StatementCache, and either
 * finalizes it or hands it back to that cache when the object dies or is overwritten. The object
 * is move-only: a move leaves the source with null statement and cache pointers, so only one
 * object ever releases a given handle. Bind calls and step report errors read from the connection.
 * Column reads first check that the index lies in the current row and that the stored type
 * matches, then copy the value out.
 */
#include "infrastructure/sqlite/statement.hpp"

#include <sqlite3.h>

#include <utility>

#include "domain/unicode_text.hpp"
#include "infrastructure/sqlite/sqlite_error.hpp"
#include "infrastructure/sqlite/statement_cache.hpp"

namespace tarvel {

// Without SQLITE_PREPARE_PERSISTENT this is the plain path for statements used once, never given
// to a cache.
Result<Statement> Statement::prepare(sqlite3* connection, std::string_view sql) {
    sqlite3_stmt* statement = nullptr;
    const int code = sqlite3_prepare_v2(connection, sql.data(), static_cast<int>(sql.size()), &statement, nullptr);
    if (code != SQLITE_OK) {
        // Finalizing a null handle does nothing, so this is harmless when preparation produced
        // none.
        sqlite3_finalize(statement);
        return std::unexpected(sqlite_error(connection));
    }
    // SQLite returns OK with a null handle when the text holds no statement, such as only
    // whitespace or a comment; that case becomes an Internal error here.
    if (statement == nullptr) return std::unexpected(AppError::internal("sentencia vacía"));
    return Statement(connection, statement);
}

Result<Statement> Statement::prepare_cached(sqlite3* connection, StatementCache& cache, std::string_view sql) {
    // On a hit the cache has already dropped its idle pointer, so this object is its sole holder
    // until release gives it back.
    if (sqlite3_stmt* held = cache.take(sql)) return Statement(connection, held, &cache, std::string(sql));
    sqlite3_stmt* statement = nullptr;
    const int code = sqlite3_prepare_v3(connection, sql.data(), static_cast<int>(sql.size()),
                                        SQLITE_PREPARE_PERSISTENT, &statement, nullptr);
    if (code != SQLITE_OK) {
        sqlite3_finalize(statement);
        return std::unexpected(sqlite_error(connection));
    }
    if (statement == nullptr) return std::unexpected(AppError::internal("sentencia vacía"));
    return Statement(connection, statement, &cache, std::string(sql));
}

Statement::Statement(Statement&& other) noexcept
    : connection_(other.connection_),
      statement_(std::exchange(other.statement_, nullptr)),
      cache_(std::exchange(other.cache_, nullptr)),
      sql_(std::move(other.sql_)) {}

// Releasing first hands back or finalizes the handle held so far; the self check keeps the object
// from releasing the very handle it is about to keep.
Statement& Statement::operator=(Statement&& other) noexcept {
    if (this != &other) {
        release();
        connection_ = other.connection_;
        statement_ = std::exchange(other.statement_, nullptr);
        cache_ = std::exchange(other.cache_, nullptr);
        sql_ = std::move(other.sql_);
    }
    return *this;
}

Statement::~Statement() { release(); }

// Exchanging statement_ to null makes a second call, or the call from a moved-from object, return
// at once.
void Statement::release() {
    if (statement_ == nullptr) return;
    if (cache_ != nullptr) {
        cache_->give_back(std::move(sql_), std::exchange(statement_, nullptr));
    } else {
        sqlite3_finalize(std::exchange(statement_, nullptr));
    }
}

Result<void> Statement::check_bind(int code) const {
    if (code != SQLITE_OK) return std::unexpected(sqlite_error(connection_));
    return {};
}

Result<void> Statement::bind_int64(int index, std::int64_t value) {
    return check_bind(sqlite3_bind_int64(statement_, index, value));
}

Result<void> Statement::bind_bool(int index, bool value) { return bind_int64(index, value ? 1 : 0); }

Result<void> Statement::bind_text(int index, std::string_view value) {
    // SQLITE_TRANSIENT makes SQLite copy the bytes, so the caller's view may die right after the
    // call.
    return check_bind(sqlite3_bind_text64(statement_, index, value.data(), value.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
}

Result<void> Statement::bind_null(int index) { return check_bind(sqlite3_bind_null(statement_, index)); }

Result<void> Statement::bind_double(int index, double value) {
    return check_bind(sqlite3_bind_double(statement_, index, value));
}

Result<void> Statement::bind_blob(int index, std::string_view bytes) {
    return check_bind(sqlite3_bind_blob64(statement_, index, bytes.data(), bytes.size(), SQLITE_TRANSIENT));
}

Result<void> Statement::bind_optional_int64(int index, const std::optional<std::int64_t>& value) {
    // An empty optional binds SQL NULL rather than zero or empty text.
    return value ? bind_int64(index, *value) : bind_null(index);
}

Result<void> Statement::bind_optional_text(int index, const std::optional<std::string>& value) {
    return value ? bind_text(index, *value) : bind_null(index);
}

// Any code other than ROW or DONE, such as a constraint or busy failure, becomes an error taken
// from the connection.
Result<bool> Statement::step() {
    const int code = sqlite3_step(statement_);
    if (code == SQLITE_ROW) return true;
    if (code == SQLITE_DONE) return false;
    return std::unexpected(sqlite_error(connection_));
}

Result<void> Statement::run() {
    // Rows from a statement that returns some are stepped through and dropped; the first failing
    // step ends the loop with its error.
    while (TRY(step())) {
    }
    return {};
}

Result<void> Statement::reset() {
    // sqlite3_reset repeats the last step's error, which the caller has already seen.
    sqlite3_reset(statement_);
    return check_bind(sqlite3_clear_bindings(statement_));
}

Result<void> Statement::check_column(int index, int wanted_type, std::string_view wanted_name) const {
    // sqlite3_data_count is zero when no row is current, before the first step or after DONE, so a
    // read there fails here instead of returning garbage.
    if (index < 0 || index >= sqlite3_data_count(statement_)) {
        return std::unexpected(AppError::internal("columna " + std::to_string(index) + " fuera de la fila"));
    }
    // The match is exact: an integer 3 read with column_double fails, since its stored class is
    // INTEGER, not FLOAT.
    if (sqlite3_column_type(statement_, index) != wanted_type) {
        const char* name = sqlite3_column_name(statement_, index);
        return std::unexpected(AppError::internal("la columna " + std::string(name ? name : "?") + " no es " +
                                                  std::string(wanted_name)));
    }
    return {};
}

bool Statement::column_is_null(int index) const {
    return sqlite3_column_type(statement_, index) == SQLITE_NULL;
}

Statement::StorageClass Statement::column_storage_class(int index) const {
    switch (sqlite3_column_type(statement_, index)) {
        case SQLITE_INTEGER:
            return StorageClass::Integer;
        case SQLITE_FLOAT:
            return StorageClass::Real;
        case SQLITE_TEXT:
            return StorageClass::Text;
        case SQLITE_BLOB:
            return StorageClass::Blob;
        default:
            // SQLITE_NULL lands here too, as the only other storage class.
            return StorageClass::Null;
    }
}

Result<double> Statement::column_double(int index) const {
    TRY_VOID(check_column(index, SQLITE_FLOAT, "un real"));
    return sqlite3_column_double(statement_, index);
}

Result<std::string> Statement::column_blob(int index) const {
    TRY_VOID(check_column(index, SQLITE_BLOB, "un blob"));
    const void* bytes = sqlite3_column_blob(statement_, index);
    const int size = sqlite3_column_bytes(statement_, index);
    // A zero-length blob comes back as a null pointer, so size is checked before the pointer to
    // keep empty blobs from being taken for a memory failure.
    if (size == 0) return std::string();
    if (bytes == nullptr) return std::unexpected(sqlite_error(connection_));  // out of memory reading it
    return std::string(static_cast<const char*>(bytes), static_cast<std::size_t>(size));
}

Result<std::int64_t> Statement::column_int64(int index) const {
    TRY_VOID(check_column(index, SQLITE_INTEGER, "un entero"));
    return sqlite3_column_int64(statement_, index);
}

Result<std::optional<std::int64_t>> Statement::column_optional_int64(int index) const {
    // The bounds test comes first so an index outside the row is not taken as null but reaches
    // column_int64, which reports it.
    if (index >= 0 && index < sqlite3_data_count(statement_) && column_is_null(index)) return std::nullopt;
    return TRY(column_int64(index));
}

// For example, a stored 2 reads as true.
Result<bool> Statement::column_bool(int index) const { return TRY(column_int64(index)) != 0; }

Result<std::string> Statement::column_text(int index) const {
    TRY_VOID(check_column(index, SQLITE_TEXT, "un texto"));
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement_, index));
    // Asking for the bytes after the text pointer gives the length of that same UTF-8 text.
    const int size = sqlite3_column_bytes(statement_, index);
    if (text == nullptr) return std::unexpected(sqlite_error(connection_));  // out of memory converting
    std::string value(text, static_cast<std::size_t>(size));
    // SQLite keeps whatever bytes were written; text that is not UTF-8 can reach no page or document.
    if (!is_well_formed_utf8(value)) {
        const char* name = sqlite3_column_name(statement_, index);
        return std::unexpected(AppError::internal("la columna " + std::string(name ? name : "?") +
                                                  " no es un texto UTF-8 válido"));
    }
    return value;
}

Result<std::optional<std::string>> Statement::column_optional_text(int index) const {
    if (index >= 0 && index < sqlite3_data_count(statement_) && column_is_null(index)) return std::nullopt;
    return TRY(column_text(index));
}

}  // namespace tarvel
