#include "infrastructure/sqlite/sqlite_inventory_repository.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <initializer_list>
#include <string>

#include "domain/unicode_text.hpp"
#include "infrastructure/sqlite/row_reader.hpp"
#include "infrastructure/sqlite/sqlite_catalog_repository.hpp"
#include "infrastructure/sqlite/stock_level_table.hpp"

namespace tarvel {

namespace {

// Indexes beyond the schema. With the first, a product's history is read newest first, only ties within
// a millisecond sorted. The second lets a stock page walk the active, stock-tracked products in search
// order and stop as soon as the page is full, and lets the counts read only the index: it holds every
// column their filters name, the two flags included (SQLite counts a column as needed even when the
// index's WHERE fixes it).
constexpr std::string_view STOCK_INDEXES =
    "CREATE INDEX IF NOT EXISTS idx_stock_movements_product_time "
    "ON stock_movements(product_id, created_at, quantity_milli);"
    "CREATE INDEX IF NOT EXISTS idx_products_stock_levels "
    "ON products(search_text, id, min_stock_milli, track_stock, active) WHERE track_stock = 1 AND active = "
    "1;";

constexpr std::string_view STOCK_LEVEL_OF_PRODUCT_SQL =
    "SELECT COALESCE((SELECT stock_milli FROM stock_levels WHERE product_id = ?1), 0)";

// ?1 the folded, escaped text.
constexpr std::string_view LEVEL_FILTER =
    "p.track_stock = 1 AND p.active = 1 "
    "AND (?1 = '' OR p.search_text LIKE '%' || ?1 || '%' ESCAPE '\\') ";

// The page orders the low products before the others. Sorting every product by that would need every
// product's stock, so each part is read on its own, straight from the search-order index, with only
// the stocks it walks past worked out: ?2 is 1 for the low part and 0 for the rest, ?3 and ?4 the
// part's limit and offset.
constexpr std::string_view LEVEL_PART_SQL_TAIL =
    "AND (stock <= p.min_stock_milli) = ?2 ORDER BY p.search_text, p.id LIMIT ?3 OFFSET ?4";

std::string sql(std::initializer_list<std::string_view> parts) {
    std::string text;
    for (const auto part : parts) text += part;
    return text;
}

std::string level_pattern(std::string_view text) {
    return escape_like_pattern(normalize_search_text(text));
}

enum class LevelPart { Low, Others };

Result<StockLevel> read_level(RowReader& row) {
    StockLevel level;
    level.product_id = TRY(row.text());
    level.name = TRY(row.text());
    level.sku = TRY(row.optional_text());
    level.unit = TRY(row.unit());
    level.min_stock_milli = TRY(row.int64());
    level.stock_milli = TRY(row.int64());
    return level;
}

Result<std::vector<StockLevel>> read_level_part(sqlite3* connection, const std::string& pattern,
                                                LevelPart part, std::int64_t limit, std::int64_t offset) {
    auto statement =
        TRY(prepare_bound(connection,
                          sql({"SELECT p.id, p.name, p.sku, p.unit, p.min_stock_milli, ", STOCK_LEVEL_OF_P,
                               " AS stock FROM products p WHERE ", LEVEL_FILTER, LEVEL_PART_SQL_TAIL}),
                          {pattern, std::int64_t{part == LevelPart::Low}, limit, offset}));
    return read_rows(statement, read_level);
}

Result<std::int64_t> count_levels(sqlite3* connection, const std::string& pattern, bool only_low) {
    if (pattern.empty()) {
        auto kept =
            TRY(Statement::prepare(connection, only_low ? LOW_STOCK_COUNT_SQL : LISTED_STOCK_COUNT_SQL));
        return read_single_row(kept, [](RowReader& row) { return row.int64(); });
    }
    auto statement = TRY(prepare_bound(connection,
                                       sql({"SELECT COUNT(*) FROM products p WHERE ", LEVEL_FILTER,
                                            "AND (?2 = 0 OR ", STOCK_LEVEL_OF_P, " <= p.min_stock_milli)"}),
                                       {pattern, std::int64_t{only_low}}));
    return read_single_row(statement, [](RowReader& row) { return row.int64(); });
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

Result<std::vector<StockLevel>> SqliteInventoryRepository::list_stock_levels(const StockQuery& query) {
    const LocalDatabase::Reader reader = TRY(database_->reader());
    sqlite3* const connection = reader.get();
    // One read transaction, so the parts and the count between them see one snapshot of the file.
    auto snapshot = TRY(Transaction::begin(connection));
    const std::string pattern = level_pattern(query.text);
    // As in SQL: a negative limit is no limit, a negative offset is none.
    const std::int64_t offset = std::max<std::int64_t>(query.offset, 0);
    auto levels = TRY(read_level_part(connection, pattern, LevelPart::Low, query.limit, offset));
    const auto listed = static_cast<std::int64_t>(levels.size());
    if (query.only_low || (query.limit >= 0 && listed >= query.limit)) return levels;

    // The low products end on this page or before it; the others follow them. A page that lists some
    // low products shows where they end; one that lists none needs them counted.
    const std::int64_t low_count =
        listed == 0 && offset > 0 ? TRY(count_levels(connection, pattern, true)) : offset + listed;
    const std::int64_t room = query.limit < 0 ? -1 : query.limit - listed;
    auto others = TRY(read_level_part(connection, pattern, LevelPart::Others, room, offset - low_count));
    levels.insert(levels.end(), std::make_move_iterator(others.begin()),
                  std::make_move_iterator(others.end()));
    TRY_VOID(snapshot.commit());
    return levels;
}

Result<std::int64_t> SqliteInventoryRepository::count_stock_levels(const StockQuery& query) {
    const LocalDatabase::Reader reader = TRY(database_->reader());
    return count_levels(reader.get(), level_pattern(query.text), query.only_low);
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
