/*
 * Reads and saves suppliers on the shared connection. Every read goes through SELECT_SUPPLIER with
 * a fixed WHERE clause appended, and read_supplier maps the columns. Saving is an upsert keyed by
 * id. save_supplier_with_unique_name and set_supplier_active each hold one transaction across
 * their check and write. They answer, respectively, the supplier already holding the name, or the
 * supplier as stored after the change.
 */
#include <initializer_list>
#include <string>

#include "infrastructure/sqlite/row_reader.hpp"
#include "infrastructure/sqlite/sqlite_inventory_repository.hpp"

namespace tarvel {

namespace {

// The trailing space lets a WHERE clause be appended to it directly.
constexpr std::string_view SELECT_SUPPLIER = "SELECT id, name, phone, tax_id, notes, active FROM suppliers ";

Result<Supplier> read_supplier(RowReader& row) {
    Supplier supplier;
    supplier.id = TRY(row.text());
    supplier.name = TRY(row.text());
    supplier.phone = TRY(row.optional_text());
    supplier.tax_id = TRY(row.optional_text());
    supplier.notes = TRY(row.optional_text());
    supplier.active = TRY(row.flag());
    return supplier;
}

// The first supplier of `where`, whose one parameter is `argument`.
Result<std::optional<Supplier>> read_one_supplier(LocalDatabase::Connection& connection,
                                                  std::string_view where, std::string_view argument) {
    // `where` is pasted into the SQL text, while `argument` is bound as ?1. Callers here pass only
    // fixed clauses.
    auto statement =
        TRY(prepare_bound(connection, std::string(SELECT_SUPPLIER) + std::string(where), {argument}));
    // Only the first row is read. Several names that fold to one, such as "Acme" and "ACME", yield
    // whichever SQLite returns first.
    return read_first_row(statement, read_supplier);
}

// SQLite's lower() folds only the ASCII letters, so "Ñandú" and "ñandú" stay two names.
Result<std::optional<Supplier>> find_by_name(LocalDatabase::Connection& connection, std::string_view name) {
    return read_one_supplier(connection, "WHERE lower(name) = lower(?1)", name);
}

// On an id already present, name, phone, tax_id, notes, active and updated_at are replaced.
// business_id and created_at keep their first values.
Result<void> upsert_supplier(LocalDatabase::Connection& connection, const Supplier& supplier,
                             EpochMillis now) {
    auto statement = TRY(connection.prepare(
        "INSERT INTO suppliers (id, business_id, name, phone, tax_id, notes, active, created_at, updated_at) "
        "VALUES (?1, (SELECT business_id FROM terminal LIMIT 1), ?2, ?3, ?4, ?5, ?6, ?7, ?7) "
        "ON CONFLICT(id) DO UPDATE SET name = excluded.name, phone = excluded.phone, tax_id = "
        "excluded.tax_id, "
        "notes = excluded.notes, active = excluded.active, updated_at = excluded.updated_at"));
    TRY_VOID(statement.bind_text(1, supplier.id));
    TRY_VOID(statement.bind_text(2, supplier.name));
    TRY_VOID(statement.bind_optional_text(3, supplier.phone));
    TRY_VOID(statement.bind_optional_text(4, supplier.tax_id));
    TRY_VOID(statement.bind_optional_text(5, supplier.notes));
    TRY_VOID(statement.bind_bool(6, supplier.active));
    TRY_VOID(statement.bind_int64(7, now));
    return statement.run();
}

}  // namespace

// include_inactive is bound as 1 or 0. With 1, `?1 = 1` admits every row; with 0, only active
// ones. Ordering by id after lower(name) gives names that fold alike a stable order.
Result<std::vector<Supplier>> SqliteInventoryRepository::list_suppliers(bool include_inactive) {
    auto connection = database_->lock();
    auto statement = TRY(prepare_bound(
        connection, std::string(SELECT_SUPPLIER) + "WHERE (?1 = 1 OR active = 1) ORDER BY lower(name), id",
        {std::int64_t{include_inactive}}));
    return read_rows(statement, read_supplier);
}

Result<std::optional<Supplier>> SqliteInventoryRepository::get_supplier(std::string_view id) {
    auto connection = database_->lock();
    return read_one_supplier(connection, "WHERE id = ?1", id);
}

Result<std::optional<Supplier>> SqliteInventoryRepository::find_supplier_by_name(std::string_view name) {
    auto connection = database_->lock();
    return find_by_name(connection, name);
}

Result<void> SqliteInventoryRepository::save_supplier(const Supplier& supplier, EpochMillis now) {
    auto connection = database_->lock();
    return upsert_supplier(connection, supplier, now);
}

// Answers the other supplier that already holds the name, with nothing written. An empty optional
// means the supplier was saved.
Result<std::optional<Supplier>> SqliteInventoryRepository::save_supplier_with_unique_name(
    const Supplier& supplier, EpochMillis now) {
    auto connection = database_->lock();
    auto transaction = TRY(connection.begin());
    auto holder = TRY(find_by_name(connection, supplier.name));
    // The supplier itself holding the name passes, so renaming "acme" to "ACME" on the same id is
    // saved.
    if (holder && holder->id != supplier.id) return holder;
    TRY_VOID(upsert_supplier(connection, supplier, now));
    TRY_VOID(transaction.commit());
    return std::optional<Supplier>{};
}

Result<std::optional<Supplier>> SqliteInventoryRepository::set_supplier_active(std::string_view id,
                                                                               bool active, EpochMillis now) {
    auto connection = database_->lock();
    auto transaction = TRY(connection.begin());
    TRY_VOID(TRY(prepare_bound(connection, "UPDATE suppliers SET active = ?1, updated_at = ?2 WHERE id = ?3",
                               {std::int64_t{active}, now, id}))
                 .run());
    // No row has the id, so an empty optional is answered without commit and nothing is changed.
    if (connection.changes() == 0) return std::optional<Supplier>{};
    // Read inside the transaction, so the answer is the row this update left.
    auto stored = TRY(read_one_supplier(connection, "WHERE id = ?1", id));
    TRY_VOID(transaction.commit());
    return stored;
}

}  // namespace tarvel
