#include "infrastructure/sqlite/stock_page_statements.hpp"

#include "domain/unicode_text.hpp"
#include "infrastructure/sqlite/product_search_index.hpp"
#include "infrastructure/sqlite/row_reader.hpp"
#include "infrastructure/sqlite/sqlite_catalog_repository.hpp"

namespace tarvel {

namespace {

// The listed rows of the part, on the stock-level table as `s`. The part is a range of the index's first
// column and the rest of the order follows the index, so a page walks only its own rows.
constexpr std::string_view LISTED_PART =
    "s.listed_min_milli IS NOT NULL AND (s.stock_milli > s.listed_min_milli) <= ?2 ";
constexpr std::string_view PAGE_ORDER = "s.stock_milli > s.listed_min_milli, s.search_text, s.product_id";

constexpr std::string_view BY_WALK =
    "FROM stock_levels s WHERE (?1 = '' OR s.search_text LIKE '%' || ?1 || '%' ESCAPE '\\') AND ";

constexpr std::string_view BY_SEARCH_INDEX =
    "FROM product_search f CROSS JOIN products fp ON fp.rowid = f.rowid "
    "CROSS JOIN stock_levels s ON s.product_id = fp.id WHERE product_search MATCH ?1 AND ";

// The catalogue builds the index at start-up; a file it could not be built in is walked.
Result<bool> has_product_search_index(sqlite3* connection) {
    auto statement = TRY(Statement::prepare(
        connection, "SELECT count(*) FROM sqlite_schema WHERE type = 'table' AND name = 'product_search'"));
    return read_single_row(statement, [](RowReader& row) -> Result<bool> { return TRY(row.int64()) > 0; });
}

// The trigram index's query for the text, when the index can answer it and finds few enough products for
// reading them to beat the walk; none otherwise.
Result<std::optional<std::string>> search_index_query(sqlite3* connection, std::string_view folded) {
    auto match = product_search_match(folded, false);
    if (!match || !TRY(has_product_search_index(connection))) return std::optional<std::string>{};
    if (TRY(needle_is_common(TRY(Statement::prepare(connection, COMMON_NEEDLE_SQL)), *match)))
        return std::optional<std::string>{};
    return match;
}

}  // namespace

Result<StockPageSource> stock_page_source(sqlite3* connection, std::string_view typed) {
    const std::string folded = normalize_search_text(typed);
    if (auto match = TRY(search_index_query(connection, folded)))
        return StockPageSource{BY_SEARCH_INDEX, std::move(*match)};
    return StockPageSource{BY_WALK, escape_like_pattern(folded)};
}

std::int64_t stock_page_part(bool only_low) {
    return only_low ? 0 : 1;
}

// The page's rows are found on the index alone (or the trigram index's few); only the page's own
// products are read.
std::string stock_page_sql(const StockPageSource& source) {
    return "SELECT p.id, p.name, p.sku, p.unit, p.min_stock_milli, s.stock_milli FROM (SELECT s.* " +
           std::string(source.from) + std::string(LISTED_PART) + "ORDER BY " + std::string(PAGE_ORDER) +
           " LIMIT ?3 OFFSET ?4) s CROSS JOIN products p ON p.id = s.product_id ORDER BY " +
           std::string(PAGE_ORDER);
}

std::string stock_rows_sql(const StockPageSource& source) {
    return "SELECT s.product_id, s.stock_milli " + std::string(source.from) + std::string(LISTED_PART) +
           "ORDER BY " + std::string(PAGE_ORDER);
}

std::string stock_count_sql(const StockPageSource& source) {
    return "SELECT COUNT(*) " + std::string(source.from) + std::string(LISTED_PART);
}

}  // namespace tarvel
