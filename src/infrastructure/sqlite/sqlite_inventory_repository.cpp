/*
 * Keeps stock levels and stock movements. A product's stock is read from the stock_levels table,
 * as 0 when it has no row there. Movements are written on the shared connection. The stock page
 * and its counts are read on a separate reader connection inside a read transaction.
 * insert_stock_movement_from_stock reads the stock and writes the movement in one transaction, so
 * the plan decides against the stock the movement is recorded on. ensure_indexes adds the movement
 * index, drops the old products index, and sets up the stock-level table.
 */
#include "infrastructure/sqlite/sqlite_inventory_repository.hpp"

#include <sqlite3.h>

#include <string>

#include "domain/unicode_text.hpp"
#include "infrastructure/sqlite/row_reader.hpp"
#include "infrastructure/sqlite/stock_level_table.hpp"
#include "infrastructure/sqlite/stock_page_reader.hpp"
#include "infrastructure/sqlite/stock_page_statements.hpp"

namespace tarvel {

namespace {

// An index beyond the schema: a product's history is read newest first, only ties within a millisecond
// sorted. The stock page's index of products in search order, of an older build, would only slow every
// product write now that the page walks the stock-level table's own index.
constexpr std::string_view STOCK_INDEXES =
    "CREATE INDEX IF NOT EXISTS idx_stock_movements_product_time "
    "ON stock_movements(product_id, created_at, quantity_milli);"
    "DROP INDEX IF EXISTS idx_products_stock_levels;";

// COALESCE over the scalar subquery makes a product without a stock_levels row read as 0. The
// query therefore always returns exactly one row for read_single_row.
constexpr std::string_view STOCK_LEVEL_OF_PRODUCT_SQL =
    "SELECT COALESCE((SELECT stock_milli FROM stock_levels WHERE product_id = ?1), 0)";

Result<QuantityMilli> read_product_stock(LocalDatabase::Connection& connection, std::string_view product_id) {
    auto statement = TRY(prepare_bound(connection, STOCK_LEVEL_OF_PRODUCT_SQL, {product_id}));
    return read_single_row(statement, [](RowReader& row) { return row.int64(); });
}

// Unlike a purchase's movement, this leaves ref_type and ref_id unset. created_at (?7) also fills
// updated_at, and the user id may be null.
Result<void> insert_movement(LocalDatabase::Connection& connection, const StockMovement& movement) {
    auto statement = TRY(connection.prepare(
        "INSERT INTO stock_movements (id, business_id, product_id, kind, quantity_milli, reason, user_id, "
        "created_at, updated_at) "
        "VALUES (?1, (SELECT business_id FROM terminal LIMIT 1), ?2, ?3, ?4, ?5, ?6, ?7, ?7)"));
    TRY_VOID(statement.bind_text(1, movement.id));
    TRY_VOID(statement.bind_text(2, movement.product_id));
    TRY_VOID(statement.bind_text(3, stock_movement_kind_text(movement.kind)));
    TRY_VOID(statement.bind_int64(4, movement.quantity_milli));
    TRY_VOID(statement.bind_optional_text(5, movement.reason));
    TRY_VOID(statement.bind_optional_int64(6, movement.user_id));
    TRY_VOID(statement.bind_int64(7, movement.created_at));
    return statement.run();
}

// Reads the columns in list_stock_movements' SELECT order. An unknown kind text fails through
// stock_movement_kind_from_text.
Result<StockMovement> read_movement(RowReader& row) {
    StockMovement movement;
    movement.id = TRY(row.text());
    movement.product_id = TRY(row.text());
    movement.kind = TRY(row.enumerated(stock_movement_kind_from_text));
    movement.quantity_milli = TRY(row.int64());
    movement.reason = TRY(row.optional_text());
    movement.user_id = TRY(row.optional_int64());
    movement.created_at = TRY(row.int64());
    return movement;
}

}  // namespace

// Runs the index script first, then the stock-level table setup, both on one locked connection.
Result<void> SqliteInventoryRepository::ensure_indexes(LocalDatabase& database) {
    auto connection = database.lock();
    TRY_VOID(connection.execute(STOCK_INDEXES));
    return ensure_stock_level_table(connection);
}

Result<QuantityMilli> SqliteInventoryRepository::product_stock(std::string_view product_id) {
    auto connection = database_->lock();
    return read_product_stock(connection, product_id);
}

// Reads on the reader connection, not the shared lock, so a sale waiting on the lock is not held
// up by the page.
Result<StockPage> SqliteInventoryRepository::list_stock_levels(const StockQuery& query) {
    const LocalDatabase::Reader reader = TRY(database_->reader());
    // One read transaction, so the page and its total see one snapshot of the file.
    auto snapshot = TRY(Transaction::begin(reader.get()));
    StockPage page = TRY(read_stock_page(reader.get(), query));
    TRY_VOID(snapshot.commit());
    return page;
}

Result<std::int64_t> SqliteInventoryRepository::count_stock_levels(const StockQuery& query) {
    const LocalDatabase::Reader reader = TRY(database_->reader());
    // With no search text left after normalization, the total is read directly by
    // read_kept_stock_total, outside any transaction.
    if (normalize_search_text(query.text).empty()) return read_kept_stock_total(reader.get(), query.only_low);
    // With a text the total is counted as a page's is, on a page of no rows.
    auto snapshot = TRY(Transaction::begin(reader.get()));
    const StockPage page = TRY(read_stock_page(reader.get(), StockQuery{query.text, query.only_low, 0, 0}));
    TRY_VOID(snapshot.commit());
    return page.total;
}

Result<std::vector<StockMovement>> SqliteInventoryRepository::list_stock_movements(
    std::string_view product_id, std::int64_t limit) {
    auto connection = database_->lock();
    // Newest first, with rowid ordering movements that share a millisecond. The WHERE and the
    // created_at order follow idx_stock_movements_product_time.
    auto statement = TRY(prepare_bound(
        connection,
        "SELECT id, product_id, kind, quantity_milli, reason, user_id, created_at FROM stock_movements "
        "WHERE product_id = ?1 ORDER BY created_at DESC, rowid DESC LIMIT ?2",
        {product_id, limit}));
    return read_rows(statement, read_movement);
}

Result<void> SqliteInventoryRepository::insert_stock_movement(const StockMovement& movement) {
    auto connection = database_->lock();
    // A plain insert with no read of the current stock.
    return insert_movement(connection, movement);
}

Result<void> SqliteInventoryRepository::insert_stock_movement_from_stock(std::string_view product_id,
                                                                         const StockMovementPlan& plan) {
    // The lock and the transaction cover both the read and the insert, so no other write through
    // this connection comes between them.
    auto connection = database_->lock();
    auto transaction = TRY(connection.begin());
    // The stock is read before the plan runs. If the read or the plan fails, this returns before
    // anything is inserted.
    const StockMovement movement = TRY(plan(TRY(read_product_stock(connection, product_id))));
    TRY_VOID(insert_movement(connection, movement));
    return transaction.commit();
}

}  // namespace tarvel
