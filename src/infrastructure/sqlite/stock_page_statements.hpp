#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "domain/result.hpp"

struct sqlite3;

namespace tarvel {

// The reads of the stock page over the stock-level table (stock_level_table.hpp), whose index holds the
// page's rows in the page's order: those at or below their minimum first, each part by search text and
// id. A part parameter takes stock_page_part.

// How many products the page lists without a text, those at or below their minimum or all, as kept
// beside the table.
Result<std::int64_t> read_kept_stock_total(sqlite3* connection, bool only_low);

// 0 for the products at or below their minimum only, 1 for all.
std::int64_t stock_page_part(bool only_low);

// Without a text: id, name, sku, unit, minimum and stock of the page's products, in order; ?1 the part,
// ?2 the limit and ?3 the offset, with SQLite's rules. Walks the index to the page's rows only.
extern const std::string STOCK_PAGE_SQL;

// Filtered by a text on the walk of the index: id and stock of every matching product, in order; ?1 the
// folded, LIKE-escaped text, ?2 the part. A page and its total in one pass, as the total must be
// counted anyway.
extern const std::string STOCK_ROWS_BY_TEXT_SQL;

// For a product that the search index found (?1 its rowid), when the part (?2) lists it: whether it is
// above its minimum, its search text and its id (the page's order), and its stock.
extern const std::string STOCK_OF_FOUND_PRODUCT_SQL;

// id, name, sku, unit and minimum of the product ?1.
inline constexpr std::string_view STOCK_PRODUCT_SQL =
    "SELECT p.id, p.name, p.sku, p.unit, p.min_stock_milli FROM products p WHERE p.id = ?1";

// The rowids of the products whose search text holds `folded` (normalized, not LIKE-escaped), gathered
// from the products' trigram index, which finds exactly those the LIKE of the walk would. None when the
// index cannot answer (a text under three characters, a file without the index) or when so many
// products hold the text that walking the page's index in order costs less: 2,000 or more, or a 64th of
// the listed products when that is more.
Result<std::optional<std::vector<std::int64_t>>> products_found_by_search_index(sqlite3* connection,
                                                                                std::string_view folded);

}  // namespace tarvel
