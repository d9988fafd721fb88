#pragma once

#include <cstdint>

#include "application/ports/inventory_repository.hpp"
#include "domain/result.hpp"

struct sqlite3;

namespace tarvel {

// The stock page over the stock-level table (stock_level_table.hpp), read on the caller's connection
// inside the caller's read transaction. Without a text the page walks the table's index to its own rows
// and its total is kept beside the table; with one, the total must be counted, so the page is cut from
// every matching row: the few products the search index finds, or else every row a walk of the index
// matches.
Result<StockPage> read_stock_page(sqlite3* connection, const StockQuery& query);

}  // namespace tarvel
