#include "infrastructure/sqlite/stock_page_statements.hpp"

#include <algorithm>

#include "infrastructure/sqlite/product_search_index.hpp"
#include "infrastructure/sqlite/row_reader.hpp"
#include "infrastructure/sqlite/stock_level_table.hpp"

namespace tarvel {

namespace {

// The listed rows of the part (?N) on the stock-level table as `s`: a range of the index's first column,
// so a walk in the page's order reads no other row.
std::string listed_part(std::string_view parameter) {
    return "s.listed_min_milli IS NOT NULL AND (s.stock_milli > s.listed_min_milli) <= " +
           std::string(parameter) + " ";
}

const std::string PAGE_ORDER = "s.stock_milli > s.listed_min_milli, s.search_text, s.product_id";

// Gathering a product from the search index and reading its level costs some microseconds; the walk of
// the page's index, a small fraction of one per listed product. So the index serves while it finds fewer
// products than the listed ones over this, and never fewer than the catalogue's bound.
constexpr std::int64_t LISTED_PER_GATHERED = 64;

Result<std::int64_t> gathering_bound(sqlite3* connection) {
    const std::int64_t listed = TRY(read_kept_stock_total(connection, false));
    return std::max(COMMON_NEEDLE_MATCHES, listed / LISTED_PER_GATHERED);
}

// The catalogue builds the index at start-up; a file it could not be built in is walked.
Result<bool> has_product_search_index(sqlite3* connection) {
    auto statement = TRY(Statement::prepare(
        connection, "SELECT count(*) FROM sqlite_schema WHERE type = 'table' AND name = 'product_search'"));
    return read_single_row(statement, [](RowReader& row) -> Result<bool> { return TRY(row.int64()) > 0; });
}

}  // namespace

Result<std::int64_t> read_kept_stock_total(sqlite3* connection, bool only_low) {
    auto statement =
        TRY(Statement::prepare(connection, only_low ? LOW_STOCK_COUNT_SQL : LISTED_STOCK_COUNT_SQL));
    return read_single_row(statement, [](RowReader& row) { return row.int64(); });
}

std::int64_t stock_page_part(bool only_low) {
    return only_low ? 0 : 1;
}

const std::string STOCK_PAGE_SQL =
    "SELECT p.id, p.name, p.sku, p.unit, p.min_stock_milli, s.stock_milli "
    "FROM (SELECT s.* FROM stock_levels s WHERE " +
    listed_part("?1") + "ORDER BY " + PAGE_ORDER +
    " LIMIT ?2 OFFSET ?3) s CROSS JOIN products p ON p.id = s.product_id ORDER BY " + PAGE_ORDER;

const std::string STOCK_ROWS_BY_TEXT_SQL =
    "SELECT s.product_id, s.stock_milli FROM stock_levels s WHERE s.search_text LIKE '%' || ?1 || '%' "
    "ESCAPE '\\' AND " +
    listed_part("?2") + "ORDER BY " + PAGE_ORDER;

const std::string STOCK_OF_FOUND_PRODUCT_SQL =
    "SELECT s.stock_milli > s.listed_min_milli, s.search_text, s.product_id, s.stock_milli FROM products fp "
    "CROSS JOIN stock_levels s ON s.product_id = fp.id WHERE fp.rowid = ?1 AND " +
    listed_part("?2");

Result<std::optional<std::vector<std::int64_t>>> products_found_by_search_index(sqlite3* connection,
                                                                                std::string_view folded) {
    using Found = std::optional<std::vector<std::int64_t>>;
    const auto match = product_search_match(folded, false);
    if (!match || !TRY(has_product_search_index(connection))) return Found{};
    const std::int64_t bound = TRY(gathering_bound(connection));
    auto statement = TRY(
        prepare_bound(connection, "SELECT rowid FROM product_search WHERE product_search MATCH ?1 LIMIT ?2",
                      {std::string_view(*match), bound}));
    auto rowids = TRY(read_rows(statement, [](RowReader& row) { return row.int64(); }));
    if (std::ssize(rowids) >= bound) return Found{};
    return Found(std::move(rowids));
}

}  // namespace tarvel
