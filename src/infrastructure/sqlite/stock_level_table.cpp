#include "infrastructure/sqlite/stock_level_table.hpp"

#include <string>

namespace tarvel {

namespace {

constexpr std::string_view CREATE_TABLE =
    "CREATE TABLE stock_levels (product_id TEXT PRIMARY KEY, stock_milli INTEGER NOT NULL, "
    "listed_min_milli INTEGER, search_text TEXT) WITHOUT ROWID";
// The stock page's rows in the page's order: the low ones (not above their minimum) first, each part by
// search text and id. A page is then a walk of its own rows, and the columns after the order make the
// walk read nothing else, the filters included.
constexpr std::string_view CREATE_PAGE_INDEX =
    "CREATE INDEX idx_stock_levels_page ON stock_levels(stock_milli > listed_min_milli, search_text, "
    "product_id, stock_milli, listed_min_milli) WHERE listed_min_milli IS NOT NULL";
constexpr std::string_view CREATE_COUNT_TABLE =
    "CREATE TABLE stock_level_counts (listed INTEGER NOT NULL, low INTEGER NOT NULL)";

// The counts move with each row that comes onto the stock page or leaves it, and with each listed row
// that falls to its minimum or below or rises above it. A movement adds its quantity to its product's row
// (made when the id has none yet); a deleted one takes it away; a changed one does both. A product brings
// its row (with the movements an id reused by it may already have), its search text and its minimum when
// listed; a change of what lists it or of its search text changes only those. A removed product's
// movements keep counting under its id, as their sum would. ("WHERE true" tells an upsert's SELECT from
// its ON CONFLICT.)
constexpr std::string_view CREATE_REST = R"sql(;
INSERT INTO stock_level_counts (listed, low) VALUES (0, 0);
CREATE TRIGGER stock_levels_after_level_insert AFTER INSERT ON stock_levels
WHEN new.listed_min_milli IS NOT NULL BEGIN
    UPDATE stock_level_counts SET listed = listed + 1, low = low + (new.stock_milli <= new.listed_min_milli);
END;
CREATE TRIGGER stock_levels_after_level_delete AFTER DELETE ON stock_levels
WHEN old.listed_min_milli IS NOT NULL BEGIN
    UPDATE stock_level_counts SET listed = listed - 1, low = low - (old.stock_milli <= old.listed_min_milli);
END;
CREATE TRIGGER stock_levels_after_level_update AFTER UPDATE ON stock_levels
WHEN (old.listed_min_milli IS NULL) <> (new.listed_min_milli IS NULL)
  OR COALESCE(old.stock_milli <= old.listed_min_milli, 0) <> COALESCE(new.stock_milli <= new.listed_min_milli, 0)
BEGIN
    UPDATE stock_level_counts
    SET listed = listed + (new.listed_min_milli IS NOT NULL) - (old.listed_min_milli IS NOT NULL),
        low = low + COALESCE(new.stock_milli <= new.listed_min_milli, 0)
                  - COALESCE(old.stock_milli <= old.listed_min_milli, 0);
END;
CREATE TRIGGER stock_levels_after_movement_insert AFTER INSERT ON stock_movements BEGIN
    INSERT INTO stock_levels (product_id, stock_milli, listed_min_milli, search_text)
    SELECT new.product_id, new.quantity_milli,
           CASE WHEN p.track_stock = 1 AND p.active = 1 THEN p.min_stock_milli END, p.search_text
    FROM (SELECT 1) LEFT JOIN products p ON p.id = new.product_id WHERE true
    ON CONFLICT (product_id) DO UPDATE SET stock_milli = stock_milli + excluded.stock_milli;
END;
CREATE TRIGGER stock_levels_after_movement_delete AFTER DELETE ON stock_movements BEGIN
    UPDATE stock_levels SET stock_milli = stock_milli - old.quantity_milli WHERE product_id = old.product_id;
END;
CREATE TRIGGER stock_levels_after_movement_update AFTER UPDATE OF product_id, quantity_milli ON stock_movements
BEGIN
    UPDATE stock_levels SET stock_milli = stock_milli - old.quantity_milli WHERE product_id = old.product_id;
    INSERT INTO stock_levels (product_id, stock_milli, listed_min_milli, search_text)
    SELECT new.product_id, new.quantity_milli,
           CASE WHEN p.track_stock = 1 AND p.active = 1 THEN p.min_stock_milli END, p.search_text
    FROM (SELECT 1) LEFT JOIN products p ON p.id = new.product_id WHERE true
    ON CONFLICT (product_id) DO UPDATE SET stock_milli = stock_milli + excluded.stock_milli;
END;
CREATE TRIGGER stock_levels_after_product_insert AFTER INSERT ON products BEGIN
    INSERT INTO stock_levels (product_id, stock_milli, listed_min_milli, search_text)
    VALUES (new.id, (SELECT COALESCE(SUM(m.quantity_milli), 0) FROM stock_movements m WHERE m.product_id = new.id),
            CASE WHEN new.track_stock = 1 AND new.active = 1 THEN new.min_stock_milli END, new.search_text)
    ON CONFLICT (product_id) DO UPDATE
    SET listed_min_milli = excluded.listed_min_milli, search_text = excluded.search_text;
END;
CREATE TRIGGER stock_levels_after_product_listing
AFTER UPDATE OF track_stock, active, min_stock_milli, search_text ON products BEGIN
    UPDATE stock_levels
    SET listed_min_milli = CASE WHEN new.track_stock = 1 AND new.active = 1 THEN new.min_stock_milli END,
        search_text = new.search_text
    WHERE product_id = new.id;
END;
CREATE TRIGGER stock_levels_after_product_id AFTER UPDATE OF id ON products WHEN old.id IS NOT new.id BEGIN
    UPDATE stock_levels SET listed_min_milli = NULL, search_text = NULL WHERE product_id = old.id;
    INSERT INTO stock_levels (product_id, stock_milli, listed_min_milli, search_text)
    VALUES (new.id, (SELECT COALESCE(SUM(m.quantity_milli), 0) FROM stock_movements m WHERE m.product_id = new.id),
            CASE WHEN new.track_stock = 1 AND new.active = 1 THEN new.min_stock_milli END, new.search_text)
    ON CONFLICT (product_id) DO UPDATE
    SET listed_min_milli = excluded.listed_min_milli, search_text = excluded.search_text;
END;
CREATE TRIGGER stock_levels_after_product_delete AFTER DELETE ON products BEGIN
    UPDATE stock_levels SET listed_min_milli = NULL, search_text = NULL WHERE product_id = old.id;
END;
INSERT INTO stock_levels (product_id, stock_milli, listed_min_milli, search_text)
SELECT p.id, COALESCE(m.total, 0), CASE WHEN p.track_stock = 1 AND p.active = 1 THEN p.min_stock_milli END,
       p.search_text
FROM products p
LEFT JOIN (SELECT product_id, SUM(quantity_milli) AS total FROM stock_movements GROUP BY product_id) m
ON m.product_id = p.id;
INSERT INTO stock_levels (product_id, stock_milli, listed_min_milli, search_text)
SELECT m.product_id, SUM(m.quantity_milli), NULL, NULL FROM stock_movements m
WHERE NOT EXISTS (SELECT 1 FROM products p WHERE p.id = m.product_id) GROUP BY m.product_id;
)sql";

constexpr int TRIGGER_COUNT = 10;

// Everything a copy may hold of this table, in this shape or an earlier one.
constexpr std::string_view DROP_ALL = R"sql(
DROP TABLE IF EXISTS stock_levels;
DROP TABLE IF EXISTS stock_level_counts;
DROP TRIGGER IF EXISTS stock_levels_after_level_insert;
DROP TRIGGER IF EXISTS stock_levels_after_level_delete;
DROP TRIGGER IF EXISTS stock_levels_after_level_update;
DROP TRIGGER IF EXISTS stock_levels_after_movement_insert;
DROP TRIGGER IF EXISTS stock_levels_after_movement_delete;
DROP TRIGGER IF EXISTS stock_levels_after_movement_update;
DROP TRIGGER IF EXISTS stock_levels_after_product_insert;
DROP TRIGGER IF EXISTS stock_levels_after_product_listing;
DROP TRIGGER IF EXISTS stock_levels_after_product_id;
DROP TRIGGER IF EXISTS stock_levels_after_product_delete;
)sql";

Result<bool> table_is_whole(LocalDatabase::Connection& connection) {
    auto statement = TRY(connection.prepare(
        "SELECT (SELECT count(*) FROM sqlite_schema WHERE type = 'table' AND name = 'stock_levels' "
        "AND sql = ?1), (SELECT count(*) FROM sqlite_schema WHERE type = 'table' "
        "AND name = 'stock_level_counts' AND sql = ?2), (SELECT count(*) FROM sqlite_schema "
        "WHERE type = 'trigger' AND name LIKE 'stock\\_levels\\_after\\_%' ESCAPE '\\'), "
        "(SELECT count(*) FROM sqlite_schema WHERE type = 'index' AND name = 'idx_stock_levels_page' "
        "AND tbl_name = 'stock_levels' AND sql = ?3)"));
    TRY_VOID(statement.bind_text(1, CREATE_TABLE));
    TRY_VOID(statement.bind_text(2, CREATE_COUNT_TABLE));
    TRY_VOID(statement.bind_text(3, CREATE_PAGE_INDEX));
    if (!TRY(statement.step())) return false;
    if (TRY(statement.column_int64(0)) != 1 || TRY(statement.column_int64(1)) != 1 ||
        TRY(statement.column_int64(2)) != TRIGGER_COUNT || TRY(statement.column_int64(3)) != 1) {
        return false;
    }
    auto count_rows = TRY(connection.prepare("SELECT count(*) FROM stock_level_counts"));
    if (!TRY(count_rows.step())) return false;
    return TRY(count_rows.column_int64(0)) == 1;
}

}  // namespace

Result<void> ensure_stock_level_table(LocalDatabase::Connection& connection) {
    if (TRY(table_is_whole(connection))) return {};
    auto transaction = TRY(connection.begin());
    TRY_VOID(connection.execute(DROP_ALL));
    // The index after the rows: built in one sorted pass rather than grown row by row.
    TRY_VOID(connection.execute(std::string(CREATE_TABLE) + ";" + std::string(CREATE_COUNT_TABLE) +
                                std::string(CREATE_REST) + std::string(CREATE_PAGE_INDEX)));
    return transaction.commit();
}

}  // namespace tarvel
