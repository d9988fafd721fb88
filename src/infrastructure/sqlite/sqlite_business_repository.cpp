/*
 * Reads and writes the single business row, taking the database lock for each call. get_business
 * returns the first row the query yields, or none when the table is empty. save_business inserts
 * the row or updates it by id, so repeated saves keep one row per id.
 */
#include "infrastructure/sqlite/sqlite_business_repository.hpp"

namespace tarvel {

Result<std::optional<Business>> SqliteBusinessRepository::get_business() {
    auto connection = database_->lock();
    auto select = TRY(connection.prepare(
        "SELECT id, name, tax_id, address, phone, receipt_footer, tax_enabled, active FROM businesses LIMIT 1"));
    // An empty table is not an error: it means no business has been saved yet, so the caller gets
    // an empty optional.
    if (!TRY(select.step())) return std::nullopt;
    Business business;
    business.id = TRY(select.column_text(0));
    business.name = TRY(select.column_text(1));
    business.tax_id = TRY(select.column_text(2));
    business.address = TRY(select.column_text(3));
    business.phone = TRY(select.column_text(4));
    business.receipt_footer = TRY(select.column_text(5));
    // The two flags are read as booleans from their integer columns, in the order of the SELECT
    // list.
    business.tax_enabled = TRY(select.column_bool(6));
    business.active = TRY(select.column_bool(7));
    return business;
}

Result<void> SqliteBusinessRepository::save_business(const Business& business, EpochMillis now) {
    auto connection = database_->lock();
    // ?9 fills both created_at and updated_at on the first insert; on a conflict only updated_at
    // takes it, so created_at keeps the time of the first save.
    auto upsert = TRY(connection.prepare(
        "INSERT INTO businesses (id, name, tax_id, address, phone, receipt_footer, tax_enabled, active, created_at, updated_at)\n"
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?9)\n"
        "ON CONFLICT(id) DO UPDATE SET name = excluded.name, tax_id = excluded.tax_id, address = excluded.address,\n"
        "phone = excluded.phone, receipt_footer = excluded.receipt_footer, tax_enabled = excluded.tax_enabled,\n"
        "active = excluded.active, updated_at = excluded.updated_at"));
    TRY_VOID(upsert.bind_text(1, business.id));
    TRY_VOID(upsert.bind_text(2, business.name));
    TRY_VOID(upsert.bind_text(3, business.tax_id));
    TRY_VOID(upsert.bind_text(4, business.address));
    TRY_VOID(upsert.bind_text(5, business.phone));
    TRY_VOID(upsert.bind_text(6, business.receipt_footer));
    TRY_VOID(upsert.bind_bool(7, business.tax_enabled));
    TRY_VOID(upsert.bind_bool(8, business.active));
    TRY_VOID(upsert.bind_int64(9, now));
    return upsert.run();
}

}  // namespace tarvel
