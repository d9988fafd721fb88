/*
 * Reads every product's rowid in search order once for each order stamp, and keeps each product's
 * place plus one in an array indexed by rowid. A text search's hits can then be paged by sorting
 * only those hits. refresh must run before place_of or page_in_search_order can find any place. A
 * changed stamp reads the order again, while an unchanged one returns the last answer.
 * page_in_search_order gives up as soon as one rowid has no place.
 */
#include "infrastructure/sqlite/product_search_order.hpp"

#include <algorithm>
#include <limits>
#include <utility>

namespace tarvel {

namespace {

// Rowids of products are handed out one after another and never reused, so they are dense; past this
// spread a table by rowid would waste memory, and the searches walk the products instead.
constexpr std::int64_t SPARE_ROWIDS = 65536;

}  // namespace

Result<bool> ProductSearchOrder::refresh(LocalDatabase::Connection& connection, const std::string& stamp) {
    // An unchanged stamp means the order has not moved, so the last answer, usable or not, stands
    // without reading the table.
    if (read_ && stamp == stamp_) return usable_;

    std::vector<std::int64_t> in_order;
    std::int64_t largest = 0;
    {
        auto statement = TRY(connection.prepare("SELECT rowid FROM products ORDER BY search_text, id"));
        while (TRY(statement.step())) {
            const std::int64_t rowid = TRY(statement.column_int64(0));
            largest = std::max(largest, rowid);
            in_order.push_back(rowid);
        }
    }
    const auto count = static_cast<std::int64_t>(in_order.size());
    // Example: 1000 products with largest rowid 60000 passes, since 60000 <= 2000 + 65536, but
    // largest rowid 70000 does not. Places stored plus one must fit in 32 bits, and a negative
    // rowid cannot index the array.
    usable_ = largest <= 2 * count + SPARE_ROWIDS && count < std::numeric_limits<std::uint32_t>::max() &&
              std::ranges::none_of(in_order, [](std::int64_t rowid) { return rowid < 0; });
    // The old table is dropped even when the new order is unusable, so place_of then answers none
    // for every rowid and shrink_to_fit gives back an earlier, larger table's memory.
    place_plus_one_.clear();
    if (usable_) {
        place_plus_one_.assign(static_cast<std::size_t>(largest) + 1, 0);
        for (std::size_t place = 0; place < in_order.size(); ++place) {
            place_plus_one_[static_cast<std::size_t>(in_order[place])] =
                static_cast<std::uint32_t>(place + 1);
        }
    }
    place_plus_one_.shrink_to_fit();
    stamp_ = stamp;
    read_ = true;
    return usable_;
}

std::optional<std::uint32_t> ProductSearchOrder::place_of(std::int64_t rowid) const {
    if (rowid < 0 || rowid >= std::ssize(place_plus_one_)) return std::nullopt;
    const std::uint32_t stored = place_plus_one_[static_cast<std::size_t>(rowid)];
    // 0 marks a rowid with no product, because places are stored one higher.
    if (stored == 0) return std::nullopt;
    return stored - 1;
}

std::optional<std::vector<std::int64_t>> page_in_search_order(const ProductSearchOrder& order,
                                                              const std::vector<std::int64_t>& rowids,
                                                              std::int64_t limit, std::int64_t offset) {
    std::vector<std::pair<std::uint32_t, std::int64_t>> placed;
    placed.reserve(rowids.size());
    for (const std::int64_t rowid : rowids) {
        const auto place = order.place_of(rowid);
        if (!place) return std::nullopt;
        placed.emplace_back(*place, rowid);
    }
    // Example with 10 hits: offset 4 and limit 3 give the slice from 4 to 7, offset 20 is clamped
    // to 10 and gives an empty page, and limit -1 takes everything from first on.
    const std::size_t first =
        std::min(placed.size(), static_cast<std::size_t>(std::max<std::int64_t>(offset, 0)));
    const std::size_t end =
        limit < 0 ? placed.size() : first + std::min(placed.size() - first, static_cast<std::size_t>(limit));
    // nth_element moves the places below first ahead of it, then partial_sort orders only the
    // page's slice, so the sorting costs little more than the page itself.
    std::ranges::nth_element(placed, placed.begin() + static_cast<std::ptrdiff_t>(first));
    std::partial_sort(placed.begin() + static_cast<std::ptrdiff_t>(first),
                      placed.begin() + static_cast<std::ptrdiff_t>(end), placed.end());
    std::vector<std::int64_t> page;
    page.reserve(end - first);
    for (std::size_t i = first; i < end; ++i) page.push_back(placed[i].second);
    return page;
}

}  // namespace tarvel
