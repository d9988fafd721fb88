#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "domain/result.hpp"
#include "infrastructure/sqlite/local_database.hpp"

namespace tarvel {

// A trigram index of the products' search text ("product_search", SQLite FTS5), beside the schema.
// Its text is the search text with ASCII letters lowered, tokenized with case kept, so a phrase of the
// needle (lowered alike) holds exactly where "search_text LIKE '%needle%'" does: LIKE compares ASCII
// letters without case and every other character as it is. Its second column holds a token only for
// inactive products, so the index alone can leave them out. Its row id is the product's rowid.
// Triggers on "products" keep it in step within the writing transaction, and change its stamps (below).
// Nothing of it counts as a schema version.

// Creates the index, its stamps and its triggers and fills them from "products" when any is missing or
// of another shape (a new file, an older copy brought back by a restore), all in one transaction; does
// nothing otherwise.
Result<void> ensure_product_search_index(LocalDatabase::Connection& connection);

// The FTS5 query for the products whose search text holds `folded_text` (already normalized, not
// LIKE-escaped), leaving inactive products out unless asked; none when the text is too short for
// trigrams and the plain scan must answer.
std::optional<std::string> product_search_match(std::string_view folded_text, bool include_inactive);

// Beyond this many products holding a needle, gathering them from the index and reading their rows costs
// more than walking an index of the products in order: a page fills within a few steps, and a count reads
// that index's entries only.
inline constexpr std::int64_t COMMON_NEEDLE_MATCHES = 2000;

// Random values, changed by the triggers: `order` whenever a product is added or removed or its search
// text or id changes (what moves it in the search order); `results` with those and with any change of a
// product's activity or of a barcode (whatever a text search without category reads). Equal stamps mean
// nothing they watch has changed, also across connections and restored copies. None when the row is
// missing (the index is then made again by the next ensure_product_search_index).
struct ProductSearchStamps {
    std::string order;
    std::string results;
};
Result<std::optional<ProductSearchStamps>> product_search_stamps(LocalDatabase::Connection& connection);

}  // namespace tarvel
