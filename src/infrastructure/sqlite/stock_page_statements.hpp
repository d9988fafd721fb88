#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "domain/result.hpp"

struct sqlite3;

namespace tarvel {

// The statements of the stock page and of its count with a text, over the stock-level table
// (stock_level_table.hpp), which lists the page's rows in the page's order: those at or below their
// minimum first, each part by search text and id. Parameters: ?1 the source's text, ?2 the part
// (stock_page_part), and for the page ?3 the limit and ?4 the offset, with SQLite's rules.

// Where a query's rows are read from, and the text that filters them.
struct StockPageSource {
    std::string_view from;  // the FROM and the start of the WHERE
    std::string text;       // ?1
};

// For the text as typed: a text long enough for the products' trigram index and held by few products
// reads only those (the index finds exactly what the LIKE of the walk would); any other walks the page's
// index and filters by LIKE, an empty text keeping every row.
Result<StockPageSource> stock_page_source(sqlite3* connection, std::string_view typed);

// ?2: 0 for the products at or below their minimum only, 1 for all.
std::int64_t stock_page_part(bool only_low);

// id, name, sku, unit, minimum and stock of the page's products, in the page's order.
std::string stock_page_sql(const StockPageSource& source);

// id and stock of every matching product, in the page's order: a page and its total in one pass, where
// the total must be counted anyway.
std::string stock_rows_sql(const StockPageSource& source);

// id, name, sku, unit and minimum of the product ?1.
inline constexpr std::string_view STOCK_PRODUCT_SQL =
    "SELECT p.id, p.name, p.sku, p.unit, p.min_stock_milli FROM products p WHERE p.id = ?1";

// How many products match, whatever the page.
std::string stock_count_sql(const StockPageSource& source);

}  // namespace tarvel
