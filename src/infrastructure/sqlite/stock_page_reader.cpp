#include "infrastructure/sqlite/stock_page_reader.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <limits>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "domain/unicode_text.hpp"
#include "infrastructure/sqlite/row_reader.hpp"
#include "infrastructure/sqlite/sqlite_catalog_repository.hpp"
#include "infrastructure/sqlite/stock_page_statements.hpp"

namespace tarvel {

namespace {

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

// The rows [first, end) of a list, with SQLite's LIMIT and OFFSET rules: a negative limit has no bound, a
// negative offset is none.
struct PageBounds {
    std::int64_t first;
    std::int64_t end;

    bool holds(std::int64_t row) const { return row >= first && row < end; }
};

PageBounds page_bounds(std::int64_t limit, std::int64_t offset) {
    const std::int64_t first = std::max<std::int64_t>(offset, 0);
    if (limit < 0 || limit > std::numeric_limits<std::int64_t>::max() - first)
        return {first, std::numeric_limits<std::int64_t>::max()};
    return {first, first + limit};
}

// The id and stock of each product of a page, in order.
using PageStocks = std::vector<std::pair<std::string, QuantityMilli>>;

// The page's products read by id, with their stocks.
Result<std::vector<StockLevel>> levels_of(sqlite3* connection, PageStocks stocks) {
    std::vector<StockLevel> levels;
    auto product = TRY(Statement::prepare(connection, STOCK_PRODUCT_SQL));
    for (auto& [id, stock] : stocks) {
        TRY_VOID(product.reset());
        TRY_VOID(product.bind_text(1, id));
        StockLevel level = TRY(read_single_row(product, read_product_level));
        level.stock_milli = stock;
        levels.push_back(std::move(level));
    }
    return levels;
}

// A page filtered by a text while walking the page's index: every matching row read in order, counted,
// the page's kept.
Result<StockPage> page_by_walk(sqlite3* connection, std::string_view pattern, const StockQuery& query) {
    auto rows =
        TRY(prepare_bound(connection, STOCK_ROWS_BY_TEXT_SQL, {pattern, stock_page_part(query.only_low)}));
    const PageBounds bounds = page_bounds(query.limit, query.offset);
    StockPage page;
    PageStocks stocks;
    for (; TRY(rows.step()); ++page.total) {
        if (bounds.holds(page.total))
            stocks.emplace_back(TRY(rows.column_text(0)), TRY(rows.column_int64(1)));
    }
    page.items = TRY(levels_of(connection, std::move(stocks)));
    return page;
}

// A product the search index found, listed in the page's part, with what orders it on the page.
struct FoundLevel {
    std::int64_t above_minimum;
    std::string search_text;
    std::string product_id;
    QuantityMilli stock;

    auto order() const { return std::tie(above_minimum, search_text, product_id); }
};

// A page of the products the search index found: their levels read by rowid and put in the page's order
// here (text compared byte by byte, as SQLite's BINARY order does).
Result<StockPage> page_of_found(sqlite3* connection, const std::vector<std::int64_t>& rowids,
                                const StockQuery& query) {
    std::vector<FoundLevel> found;
    auto level = TRY(Statement::prepare(connection, STOCK_OF_FOUND_PRODUCT_SQL));
    for (const std::int64_t rowid : rowids) {
        TRY_VOID(level.reset());
        TRY_VOID(level.bind_int64(1, rowid));
        TRY_VOID(level.bind_int64(2, stock_page_part(query.only_low)));
        if (!TRY(level.step())) continue;
        found.push_back({TRY(level.column_int64(0)), TRY(level.column_text(1)), TRY(level.column_text(2)),
                         TRY(level.column_int64(3))});
    }
    std::ranges::sort(found, [](const FoundLevel& a, const FoundLevel& b) { return a.order() < b.order(); });
    const PageBounds bounds = page_bounds(query.limit, query.offset);
    PageStocks stocks;
    for (std::int64_t row = 0; row < std::ssize(found); ++row) {
        if (bounds.holds(row)) stocks.emplace_back(std::move(found[row].product_id), found[row].stock);
    }
    return StockPage{TRY(levels_of(connection, std::move(stocks))), std::ssize(found)};
}

}  // namespace

// A page without a text walks the index to its own rows; its total is kept beside the table. With a text
// the total must be counted: the products the search index finds, or else every row the walk matches.
Result<StockPage> read_stock_page(sqlite3* connection, const StockQuery& query) {
    const std::string folded = normalize_search_text(query.text);
    if (!folded.empty()) {
        if (const auto found = TRY(products_found_by_search_index(connection, folded)))
            return page_of_found(connection, *found, query);
        return page_by_walk(connection, escape_like_pattern(folded), query);
    }
    auto statement = TRY(prepare_bound(connection, STOCK_PAGE_SQL,
                                       {stock_page_part(query.only_low), query.limit, query.offset}));
    StockPage page;
    page.items = TRY(read_rows(statement, read_level));
    page.total = TRY(read_kept_stock_total(connection, query.only_low));
    return page;
}

}  // namespace tarvel
