#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "domain/result.hpp"
#include "infrastructure/sqlite/local_database.hpp"

namespace tarvel {

// A trigram index of the products' search text ("product_search", SQLite FTS5), beside the schema: it
// only narrows a text search to the products that can match, and the search's own LIKE still decides,
// so results and totals stay exactly those of the LIKE alone. Triggers on "products" keep it in step
// within the writing transaction; nothing of it counts as a schema version.

// Creates the index and its triggers and fills it from "products" when the index is missing (a new
// file, or an older copy brought back by a restore), all in one transaction; does nothing otherwise.
Result<void> ensure_product_search_index(LocalDatabase::Connection& connection);

// The FTS5 query that finds every product whose search text holds `folded_text` (already normalized,
// not LIKE-escaped), or none when the text is too short for trigrams and the plain scan must answer.
std::optional<std::string> product_search_match(std::string_view folded_text);

// The ids the index offers for a query (?7, from product_search_match), together with the products
// whose live barcode begins with ?4 (the LIKE prefix pattern): a superset of the search's matches.
inline constexpr std::string_view PRODUCT_SEARCH_CANDIDATES =
    "SELECT product_id FROM product_search WHERE product_search MATCH ?7 "
    "UNION SELECT b.product_id FROM product_barcodes b WHERE b.deleted_at IS NULL "
    "AND b.barcode LIKE ?4 ESCAPE '\\'";

}  // namespace tarvel
