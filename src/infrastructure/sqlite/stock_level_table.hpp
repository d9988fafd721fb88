#pragma once

#include "domain/result.hpp"
#include "infrastructure/sqlite/local_database.hpp"

namespace tarvel {

// Each product's stock kept in a table of its own ("stock_levels"), beside the schema, so that no read
// of a stock has to sum the movements, whose number only grows. One row per product (and per id that
// only movements name): the sum of its movements, the minimum it is compared with when the stock page
// lists the product (active and tracking stock), null when it does not, and the product's search text. An
// index ("idx_stock_levels_page") holds the listed rows in the page's order, the low ones first, so a
// page of any depth walks only the index. Beside it, in a table of one row, how many products the page
// lists and how many of them are at or below their minimum, so those counts read one row whatever the
// number of products. Triggers on "stock_movements", "products" and the table itself keep all of it in
// step within the writing transaction, whoever writes. Nothing of it counts as a schema version.

// Creates the tables, the index and the triggers and fills them from the products and the movements
// when any is missing or of another shape (a new file, a file or a copy from an older build), all in one
// transaction; does nothing otherwise.
Result<void> ensure_stock_level_table(LocalDatabase::Connection& connection);

// How many products the stock page lists, and how many of them at or below their minimum.
inline constexpr std::string_view LISTED_STOCK_COUNT_SQL = "SELECT listed FROM stock_level_counts";
inline constexpr std::string_view LOW_STOCK_COUNT_SQL = "SELECT low FROM stock_level_counts";

}  // namespace tarvel
