/*
 * Records purchases and reads them back on the repository's shared connection. record_purchase
 * writes the header first. Then, for each line, it writes a purchase_lines row, a stock movement
 * when the product tracks stock, and the product's new cost, all in one transaction. The three
 * line statements are prepared once and reset for each line. The stored purchase is then read back
 * under the same lock. A purchase is read with two queries: the header joined to its supplier, and
 * the lines ordered by line_no joined to their product. The listing gives newest-first summaries,
 * each with its line count.
 */
#include <limits>
#include <string>

#include "infrastructure/sqlite/row_reader.hpp"
#include "infrastructure/sqlite/sqlite_inventory_repository.hpp"

namespace tarvel {

namespace {

// The statements of one purchase line, prepared once for all its lines.
struct LineStatements {
    // Writes one purchase_lines row; created_at is bound once as ?9 and also fills updated_at.
    Statement line;
    // Writes nothing for a product that is missing or does not track stock, because the SELECT
    // then yields no row.
    Statement movement;
    // Each line overwrites the product's cost with its own unit_cost. With two lines for one
    // product, the one later in purchase.lines sets the cost that remains.
    Statement cost;

    // The braced initializer evaluates left to right, so the statements are prepared in field
    // order. The first one that fails to prepare fails the purchase before any line is written.
    static Result<LineStatements> prepare(LocalDatabase::Connection& connection) {
        return LineStatements{
            TRY(connection.prepare(
                "INSERT INTO purchase_lines (id, business_id, purchase_id, line_no, product_id, name, "
                "quantity_milli, unit_cost, total, created_at, updated_at) "
                "VALUES (?1, (SELECT business_id FROM terminal LIMIT 1), ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, "
                "?9)")),
            // Whether the product tracks stock is read by the insert itself, at the moment of the purchase.
            TRY(connection.prepare(
                "INSERT INTO stock_movements (id, business_id, product_id, kind, quantity_milli, reason, "
                "ref_type, ref_id, user_id, created_at, updated_at) "
                "SELECT ?1, (SELECT business_id FROM terminal LIMIT 1), p.id, 'purchase', ?2, NULL, "
                "'purchase', "
                "?3, ?4, ?5, ?5 FROM products p WHERE p.id = ?6 AND p.track_stock = 1")),
            TRY(connection.prepare("UPDATE products SET cost = ?1, updated_at = ?2 WHERE id = ?3")),
        };
    }
};

// Prepared per call because a purchase has a single header. business_id is read from the terminal
// row by the insert itself, and created_at (?7) also fills updated_at.
Result<void> insert_header(LocalDatabase::Connection& connection, const std::string& id,
                           const NewPurchase& purchase) {
    auto statement = TRY(connection.prepare(
        "INSERT INTO purchases (id, business_id, supplier_id, user_id, reference, notes, total, created_at, "
        "updated_at) VALUES (?1, (SELECT business_id FROM terminal LIMIT 1), ?2, ?3, ?4, ?5, ?6, ?7, ?7)"));
    TRY_VOID(statement.bind_text(1, id));
    TRY_VOID(statement.bind_optional_text(2, purchase.supplier_id));
    TRY_VOID(statement.bind_int64(3, purchase.user_id));
    TRY_VOID(statement.bind_optional_text(4, purchase.reference));
    TRY_VOID(statement.bind_optional_text(5, purchase.notes));
    TRY_VOID(statement.bind_int64(6, purchase.total));
    TRY_VOID(statement.bind_int64(7, purchase.created_at));
    return statement.run();
}

// Runs the line insert, the movement and the cost update in that order, each with a fresh id from
// `ids`. A reset lets a statement prepared once run again. Every parameter is rebound, so nothing
// of the previous line carries over.
Result<void> insert_line(LineStatements& statements, IdGenerator& ids, const std::string& purchase_id,
                         const NewPurchase& purchase, const PurchaseLine& line) {
    Statement& insert = statements.line;
    TRY_VOID(insert.reset());
    TRY_VOID(insert.bind_text(1, ids.new_id()));
    TRY_VOID(insert.bind_text(2, purchase_id));
    TRY_VOID(insert.bind_int64(3, line.line_no));
    TRY_VOID(insert.bind_text(4, line.product_id));
    TRY_VOID(insert.bind_text(5, line.name));
    TRY_VOID(insert.bind_int64(6, line.quantity_milli));
    TRY_VOID(insert.bind_int64(7, line.unit_cost));
    TRY_VOID(insert.bind_int64(8, line.total));
    TRY_VOID(insert.bind_int64(9, purchase.created_at));
    TRY_VOID(insert.run());

    Statement& movement = statements.movement;
    TRY_VOID(movement.reset());
    TRY_VOID(movement.bind_text(1, ids.new_id()));
    TRY_VOID(movement.bind_int64(2, line.quantity_milli));
    TRY_VOID(movement.bind_text(3, purchase_id));
    TRY_VOID(movement.bind_int64(4, purchase.user_id));
    TRY_VOID(movement.bind_int64(5, purchase.created_at));
    // The product id is ?6, the parameter of the WHERE that picks the product and checks
    // track_stock.
    TRY_VOID(movement.bind_text(6, line.product_id));
    TRY_VOID(movement.run());

    Statement& cost = statements.cost;
    TRY_VOID(cost.reset());
    TRY_VOID(cost.bind_int64(1, line.unit_cost));
    TRY_VOID(cost.bind_int64(2, purchase.created_at));
    TRY_VOID(cost.bind_text(3, line.product_id));
    return cost.run();
}

// Reads the columns in the order of the lines SELECT in read_purchase: line_no, product_id, name,
// unit, quantity, unit cost, total.
Result<PurchaseLine> read_line(RowReader& row) {
    PurchaseLine line;
    const std::int64_t line_no = TRY(row.int64());
    // line_no is stored as a 64-bit integer. A value outside 0..4294967295, such as -1 or
    // 4294967296, is reported as an internal error instead of being wrapped by the cast.
    if (line_no < 0 || line_no > std::numeric_limits<std::uint32_t>::max())
        return std::unexpected(
            AppError::internal("columna line_no fuera de rango: " + std::to_string(line_no)));
    line.line_no = static_cast<std::uint32_t>(line_no);
    line.product_id = TRY(row.text());
    line.name = TRY(row.text());
    line.unit = TRY(row.unit());
    line.quantity_milli = TRY(row.int64());
    line.unit_cost = TRY(row.int64());
    line.total = TRY(row.int64());
    return line;
}

// Reads the columns in the order of the header SELECT. The id is not among them, so read_purchase
// sets it.
Result<Purchase> read_header(RowReader& row) {
    Purchase purchase;
    purchase.supplier_id = TRY(row.optional_text());
    purchase.supplier_name = TRY(row.optional_text());
    purchase.reference = TRY(row.optional_text());
    purchase.notes = TRY(row.optional_text());
    purchase.user_id = TRY(row.int64());
    purchase.created_at = TRY(row.int64());
    purchase.total = TRY(row.int64());
    return purchase;
}

// Answers an empty optional when no header row has the id, and the lines are not queried then. A
// purchase with no lines comes back with an empty list.
Result<std::optional<Purchase>> read_purchase(LocalDatabase::Connection& connection, std::string_view id) {
    auto header =
        TRY(prepare_bound(connection,
                          "SELECT p.supplier_id, s.name, p.reference, p.notes, p.user_id, p.created_at, "
                          "p.total FROM purchases p LEFT JOIN suppliers s ON s.id = p.supplier_id "
                          "WHERE p.id = ?1",
                          {id}));
    auto purchase = TRY(read_first_row(header, read_header));
    if (!purchase) return purchase;
    // Taken from the argument, since the header query does not select p.id.
    purchase->id = std::string(id);
    // The unit is the product's as it is now ("und" should the product row be missing); the name is the
    // one stored with the line.
    auto lines = TRY(prepare_bound(connection,
                                   "SELECT l.line_no, l.product_id, l.name, COALESCE(p.unit, 'und'), "
                                   "l.quantity_milli, l.unit_cost, l.total FROM purchase_lines l "
                                   "LEFT JOIN products p ON p.id = l.product_id "
                                   "WHERE l.purchase_id = ?1 ORDER BY l.line_no",
                                   {id}));
    purchase->lines = TRY(read_rows(lines, read_line));
    return purchase;
}

// Reads the columns in the order of list_purchases' SELECT. line_count is the correlated COUNT(*),
// which is 0 for a purchase without lines.
Result<PurchaseSummary> read_summary(RowReader& row) {
    PurchaseSummary summary;
    summary.id = TRY(row.text());
    summary.supplier_name = TRY(row.optional_text());
    summary.reference = TRY(row.optional_text());
    summary.created_at = TRY(row.int64());
    summary.total = TRY(row.int64());
    summary.line_count = TRY(row.int64());
    return summary;
}

}  // namespace

// The id is made before the transaction so both the writes and the read-back use it.
Result<Purchase> SqliteInventoryRepository::record_purchase(const NewPurchase& purchase) {
    auto connection = database_->lock();
    const std::string id = ids_->new_id();
    {
        // Any failure from here to commit returns before commit, so the purchase is never answered
        // as recorded.
        auto transaction = TRY(connection.begin());
        TRY_VOID(insert_header(connection, id, purchase));
        // Prepared only after the header insert succeeds, inside the same transaction.
        auto statements = TRY(LineStatements::prepare(connection));
        // Lines are written in purchase.lines order. The first failing line ends the whole
        // purchase uncommitted.
        for (const auto& line : purchase.lines) TRY_VOID(insert_line(statements, *ids_, id, purchase, line));
        TRY_VOID(transaction.commit());
    }
    // Read back before the database is let go: once committed, the purchase must not be answered as a
    // failure because of another command's change (a retry would add its stock twice).
    auto stored = TRY(read_purchase(connection, id));
    // The commit succeeded but no header row was found under the new id.
    if (!stored) return std::unexpected(AppError::internal("compra sin fila"));
    return std::move(*stored);
}

Result<std::optional<Purchase>> SqliteInventoryRepository::get_purchase(std::string_view id) {
    auto connection = database_->lock();
    return read_purchase(connection, id);
}

// Ordered newest first by created_at, with rowid breaking ties within a millisecond, so the
// later-inserted purchase comes first. limit is bound as ?1; SQLite treats a negative LIMIT as no
// limit.
Result<std::vector<PurchaseSummary>> SqliteInventoryRepository::list_purchases(std::int64_t limit) {
    auto connection = database_->lock();
    auto statement = TRY(prepare_bound(connection,
                                       "SELECT p.id, s.name, p.reference, p.created_at, p.total, "
                                       "(SELECT COUNT(*) FROM purchase_lines l WHERE l.purchase_id = p.id) "
                                       "FROM purchases p LEFT JOIN suppliers s ON s.id = p.supplier_id "
                                       "ORDER BY p.created_at DESC, p.rowid DESC LIMIT ?1",
                                       {limit}));
    return read_rows(statement, read_summary);
}

}  // namespace tarvel
