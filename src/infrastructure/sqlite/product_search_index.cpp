#include "infrastructure/sqlite/product_search_index.hpp"

#include "domain/unicode_text.hpp"

namespace tarvel {

namespace {

constexpr std::string_view CREATE_TABLE =
    "CREATE VIRTUAL TABLE product_search USING fts5(folded, inactive, "
    "tokenize = 'trigram case_sensitive 1')";

// Two stamps change with what the searches read: the order one when a product is added or removed or
// its search text or id changes (what moves it in the search order), the results one with that and
// with any change of a product's activity or of a barcode. The WHEN clauses matter: a product save sets
// every column, and only a real change may change a stamp (a new order stamp makes the next search read
// the whole order again).
constexpr std::string_view CREATE_REST = R"sql(;
INSERT INTO product_search_stamp (order_stamp, results_stamp) VALUES (randomblob(16), randomblob(16));
CREATE TRIGGER product_search_after_insert AFTER INSERT ON products BEGIN
    INSERT INTO product_search (rowid, folded, inactive)
    VALUES (new.rowid, lower(new.search_text), CASE WHEN new.active = 1 THEN '' ELSE 'yes' END);
    UPDATE product_search_stamp SET order_stamp = randomblob(16), results_stamp = randomblob(16);
END;
CREATE TRIGGER product_search_after_delete AFTER DELETE ON products BEGIN
    DELETE FROM product_search WHERE rowid = old.rowid;
    UPDATE product_search_stamp SET order_stamp = randomblob(16), results_stamp = randomblob(16);
END;
CREATE TRIGGER product_search_after_update AFTER UPDATE OF id, search_text ON products
WHEN old.id IS NOT new.id OR old.search_text IS NOT new.search_text BEGIN
    DELETE FROM product_search WHERE rowid = old.rowid;
    INSERT INTO product_search (rowid, folded, inactive)
    VALUES (new.rowid, lower(new.search_text), CASE WHEN new.active = 1 THEN '' ELSE 'yes' END);
    UPDATE product_search_stamp SET order_stamp = randomblob(16), results_stamp = randomblob(16);
END;
CREATE TRIGGER product_search_after_activity AFTER UPDATE OF active ON products
WHEN old.active IS NOT new.active BEGIN
    UPDATE product_search SET inactive = CASE WHEN new.active = 1 THEN '' ELSE 'yes' END
    WHERE rowid = new.rowid;
    UPDATE product_search_stamp SET results_stamp = randomblob(16);
END;
CREATE TRIGGER product_search_after_barcode_insert AFTER INSERT ON product_barcodes BEGIN
    UPDATE product_search_stamp SET results_stamp = randomblob(16);
END;
CREATE TRIGGER product_search_after_barcode_delete AFTER DELETE ON product_barcodes BEGIN
    UPDATE product_search_stamp SET results_stamp = randomblob(16);
END;
CREATE TRIGGER product_search_after_barcode_update AFTER UPDATE OF product_id, barcode, deleted_at
ON product_barcodes BEGIN
    UPDATE product_search_stamp SET results_stamp = randomblob(16);
END;
INSERT INTO product_search (rowid, folded, inactive)
SELECT rowid, lower(search_text), CASE WHEN active = 1 THEN '' ELSE 'yes' END FROM products;
)sql";

// Everything a copy may hold of this index, in this shape or an earlier one.
constexpr std::string_view DROP_ALL = R"sql(
DROP TABLE IF EXISTS product_search;
DROP TABLE IF EXISTS product_search_stamp;
DROP TRIGGER IF EXISTS product_search_after_insert;
DROP TRIGGER IF EXISTS product_search_after_delete;
DROP TRIGGER IF EXISTS product_search_after_update;
DROP TRIGGER IF EXISTS product_search_after_activity;
DROP TRIGGER IF EXISTS product_search_after_barcode_insert;
DROP TRIGGER IF EXISTS product_search_after_barcode_delete;
DROP TRIGGER IF EXISTS product_search_after_barcode_update;
)sql";

constexpr std::string_view STAMP_TABLE =
    "CREATE TABLE product_search_stamp (order_stamp BLOB NOT NULL, results_stamp BLOB NOT NULL)";
constexpr int TRIGGER_COUNT = 7;

// Trigrams need three characters; a shorter needle matches through the plain scan.
constexpr std::size_t TRIGRAM_LENGTH = 3;

Result<bool> index_is_whole(LocalDatabase::Connection& connection) {
    auto statement = TRY(connection.prepare(
        "SELECT (SELECT count(*) FROM sqlite_schema WHERE type = 'table' AND name = 'product_search' "
        "AND sql = ?1), (SELECT count(*) FROM sqlite_schema WHERE type = 'table' "
        "AND name = 'product_search_stamp' AND sql = ?2), (SELECT count(*) FROM sqlite_schema "
        "WHERE type = 'trigger' AND name LIKE 'product\\_search\\_after\\_%' ESCAPE '\\')"));
    TRY_VOID(statement.bind_text(1, CREATE_TABLE));
    TRY_VOID(statement.bind_text(2, STAMP_TABLE));
    if (!TRY(statement.step())) return false;
    if (TRY(statement.column_int64(0)) != 1 || TRY(statement.column_int64(1)) != 1 ||
        TRY(statement.column_int64(2)) != TRIGGER_COUNT) {
        return false;
    }
    auto stamp_rows = TRY(connection.prepare("SELECT count(*) FROM product_search_stamp"));
    if (!TRY(stamp_rows.step())) return false;
    return TRY(stamp_rows.column_int64(0)) == 1;
}

}  // namespace

Result<void> ensure_product_search_index(LocalDatabase::Connection& connection) {
    if (TRY(index_is_whole(connection))) return {};
    auto transaction = TRY(connection.begin());
    TRY_VOID(connection.execute(DROP_ALL));
    TRY_VOID(connection.execute(std::string(CREATE_TABLE) + ";" + std::string(STAMP_TABLE) +
                                std::string(CREATE_REST)));
    return transaction.commit();
}

std::optional<std::string> product_search_match(std::string_view folded_text, bool include_inactive) {
    if (char_count(folded_text) < TRIGRAM_LENGTH) return std::nullopt;
    // The needle as one phrase of the text column, its double quotes doubled and its ASCII letters
    // lowered as the indexed text's are.
    std::string match = "{folded} : \"";
    for (const char c : folded_text) {
        if (c == '"') match += '"';
        match += c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    }
    match += '"';
    if (!include_inactive) match += " NOT {inactive} : \"yes\"";
    return match;
}

Result<std::optional<ProductSearchStamps>> product_search_stamps(LocalDatabase::Connection& connection) {
    auto statement = TRY(connection.prepare("SELECT order_stamp, results_stamp FROM product_search_stamp"));
    if (!TRY(statement.step())) return std::optional<ProductSearchStamps>{};
    return std::optional<ProductSearchStamps>(
        ProductSearchStamps{TRY(statement.column_blob(0)), TRY(statement.column_blob(1))});
}

}  // namespace tarvel
