#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "domain/result.hpp"
#include "infrastructure/sqlite/local_database.hpp"

namespace tarvel {

// Every product's place in the search order ("ORDER BY search_text, id"), kept in memory by rowid, so
// a page of a text search sorts only the products the search index found instead of walking the whole
// catalogue. Read again when the search index's order stamp has changed. Used only under the
// connection's lock.
class ProductSearchOrder {
  public:
    // Brings the places up to date with the order stamp read in the same transaction; false when they
    // cannot serve (rowids too sparse to hold by rowid).
    Result<bool> refresh(LocalDatabase::Connection& connection, const std::string& stamp);

    // The product's place, or none for a rowid that was not there at the last refresh.
    std::optional<std::uint32_t> place_of(std::int64_t rowid) const;

  private:
    std::string stamp_;
    bool read_ = false;
    bool usable_ = false;
    std::vector<std::uint32_t> place_plus_one_;  // by rowid; 0 for none
};

// The total a text search found with its page, for the count of the same search that follows while the
// results stamp (what the search read) has not changed.
struct ProductSearchTotal {
    std::string results_stamp;
    std::string folded_text;
    bool include_inactive = false;
    std::int64_t total = 0;
};

// The rowids of the page of `rowids` (distinct products) in search order, with SQLite's LIMIT and
// OFFSET rules (a negative limit has no bound, a negative offset is none); none when a rowid has no
// place, so the caller refreshes or answers another way.
std::optional<std::vector<std::int64_t>> page_in_search_order(const ProductSearchOrder& order,
                                                              const std::vector<std::int64_t>& rowids,
                                                              std::int64_t limit, std::int64_t offset);

}  // namespace tarvel
