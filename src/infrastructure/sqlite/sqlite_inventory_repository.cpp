#include "infrastructure/sqlite/sqlite_inventory_repository.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "domain/unicode_text.hpp"
#include "infrastructure/sqlite/row_reader.hpp"
#include "infrastructure/sqlite/stock_level_table.hpp"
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

constexpr std::string_view STOCK_LEVEL_OF_PRODUCT_SQL =
    "SELECT COALESCE((SELECT stock_milli FROM stock_levels WHERE product_id = ?1), 0)";

// How many products the page lists without a text, low ones only or all, kept beside the table.
std::string_view total_kept_sql(bool only_low) {
    return only_low ? LOW_STOCK_COUNT_SQL : LISTED_STOCK_COUNT_SQL;
}

// A stock level's product columns, without its stock.
Result<StockLevel> read_product_level(RowReader& row) {
    StockLevel level;
    level.product_id = TRY(row.text());
    level.name = TRY(row.text());
    level.sku = TRY(row.optional_text());
    level.unit = TRY(row.unit());
    level.min_stock_milli = TRY(row.int64());
    return level;
}

Result<StockLevel> read_level(RowReader& row) {
    StockLevel level = TRY(read_product_level(row));
    level.stock_milli = TRY(row.int64());
    return level;
}

Result<std::int64_t> read_count(Statement& statement) {
    return read_single_row(statement, [](RowReader& row) { return row.int64(); });
}

// The rows [first, end) of a list, with SQLite's LIMIT and OFFSET rules: a negative limit has no bound, a
// negative offset is none.
struct PageBounds {
    std::int64_t first;
    std::int64_t end;
};

PageBounds page_bounds(std::int64_t limit, std::int64_t offset) {
    const std::int64_t first = std::max<std::int64_t>(offset, 0);
    if (limit < 0 || limit > std::numeric_limits<std::int64_t>::max() - first)
        return {first, std::numeric_limits<std::int64_t>::max()};
    return {first, first + limit};
}

// Every matching row read in order, counted, the page's kept; then the page's products read. One pass
// where the total must be counted anyway, rather than a walk to the page and a second one to count.
Result<StockPage> page_from_every_row(sqlite3* connection, const StockPageSource& source,
                                      const StockQuery& query) {
    auto rows = TRY(
        prepare_bound(connection, stock_rows_sql(source), {source.text, stock_page_part(query.only_low)}));
    const PageBounds bounds = page_bounds(query.limit, query.offset);
    StockPage page;
    std::vector<std::pair<std::string, QuantityMilli>> stocks;
    for (; TRY(rows.step()); ++page.total) {
        if (page.total >= bounds.first && page.total < bounds.end)
            stocks.emplace_back(TRY(rows.column_text(0)), TRY(rows.column_int64(1)));
    }
    auto product = TRY(Statement::prepare(connection, STOCK_PRODUCT_SQL));
    for (auto& [id, stock] : stocks) {
        TRY_VOID(product.reset());
        TRY_VOID(product.bind_text(1, id));
        StockLevel level = TRY(read_single_row(product, read_product_level));
        level.stock_milli = stock;
        page.items.push_back(std::move(level));
    }
    return page;
}

Result<QuantityMilli> read_product_stock(LocalDatabase::Connection& connection, std::string_view product_id) {
    auto statement = TRY(prepare_bound(connection, STOCK_LEVEL_OF_PRODUCT_SQL, {product_id}));
    return read_single_row(statement, [](RowReader& row) { return row.int64(); });
}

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

Result<void> SqliteInventoryRepository::ensure_indexes(LocalDatabase& database) {
    auto connection = database.lock();
    TRY_VOID(connection.execute(STOCK_INDEXES));
    return ensure_stock_level_table(connection);
}

Result<QuantityMilli> SqliteInventoryRepository::product_stock(std::string_view product_id) {
    auto connection = database_->lock();
    return read_product_stock(connection, product_id);
}

Result<StockPage> SqliteInventoryRepository::list_stock_levels(const StockQuery& query) {
    const LocalDatabase::Reader reader = TRY(database_->reader());
    sqlite3* const connection = reader.get();
    // One read transaction, so the page and its total see one snapshot of the file.
    auto snapshot = TRY(Transaction::begin(connection));
    const StockPageSource source = TRY(stock_page_source(connection, query.text));
    StockPage page;
    if (normalize_search_text(query.text).empty()) {
        // Without a text the total is kept beside the table, and the page walks to its own rows only.
        auto statement =
            TRY(prepare_bound(connection, stock_page_sql(source),
                              {source.text, stock_page_part(query.only_low), query.limit, query.offset}));
        page.items = TRY(read_rows(statement, read_level));
        auto total = TRY(Statement::prepare(connection, total_kept_sql(query.only_low)));
        page.total = TRY(read_count(total));
    } else {
        page = TRY(page_from_every_row(connection, source, query));
    }
    TRY_VOID(snapshot.commit());
    return page;
}

Result<std::int64_t> SqliteInventoryRepository::count_stock_levels(const StockQuery& query) {
    const LocalDatabase::Reader reader = TRY(database_->reader());
    if (normalize_search_text(query.text).empty()) {
        auto kept = TRY(Statement::prepare(reader.get(), total_kept_sql(query.only_low)));
        return read_count(kept);
    }
    const StockPageSource source = TRY(stock_page_source(reader.get(), query.text));
    auto statement = TRY(
        prepare_bound(reader.get(), stock_count_sql(source), {source.text, stock_page_part(query.only_low)}));
    return read_count(statement);
}

Result<std::vector<StockMovement>> SqliteInventoryRepository::list_stock_movements(
    std::string_view product_id, std::int64_t limit) {
    auto connection = database_->lock();
    auto statement = TRY(prepare_bound(
        connection,
        "SELECT id, product_id, kind, quantity_milli, reason, user_id, created_at FROM stock_movements "
        "WHERE product_id = ?1 ORDER BY created_at DESC, rowid DESC LIMIT ?2",
        {product_id, limit}));
    return read_rows(statement, read_movement);
}

Result<void> SqliteInventoryRepository::insert_stock_movement(const StockMovement& movement) {
    auto connection = database_->lock();
    return insert_movement(connection, movement);
}

Result<void> SqliteInventoryRepository::insert_stock_movement_from_stock(std::string_view product_id,
                                                                         const StockMovementPlan& plan) {
    auto connection = database_->lock();
    auto transaction = TRY(connection.begin());
    const StockMovement movement = TRY(plan(TRY(read_product_stock(connection, product_id))));
    TRY_VOID(insert_movement(connection, movement));
    return transaction.commit();
}

}  // namespace tarvel
