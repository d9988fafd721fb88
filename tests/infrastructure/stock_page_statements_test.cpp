#include "infrastructure/sqlite/stock_page_statements.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/inventory_test_store.hpp"

namespace tarvel {
namespace {

using testing::InventoryTestStore;

// The plan's lines, in order.
std::vector<std::string> plan_of(InventoryTestStore& store, const std::string& sql) {
    std::vector<std::string> lines;
    for (const auto& row : store.raw().rows("EXPLAIN QUERY PLAN " + sql)) lines.push_back(row.back().value());
    return lines;
}

// A page, of any depth, walks only its own entries of the page's index (a range of its first column for
// the low ones), reading nothing else to filter or to order them, then reads its products; a text walks
// the same entries in order. Without statistics, as a shop's file has none, the plan is the same at any
// size.
TEST(StockPageStatements, APageWalksOnlyThePageIndexAndReadsOnlyItsOwnProducts) {
    InventoryTestStore store;
    EXPECT_EQ(
        plan_of(store, STOCK_PAGE_SQL),
        (std::vector<std::string>{
            "CO-ROUTINE s", "SEARCH s USING COVERING INDEX idx_stock_levels_page (<expr><?)", "SCAN s",
            "SEARCH p USING INDEX sqlite_autoindex_products_1 (id=?)", "USE TEMP B-TREE FOR ORDER BY"}));
    EXPECT_EQ(plan_of(store, STOCK_ROWS_BY_TEXT_SQL),
              (std::vector<std::string>{"SEARCH s USING COVERING INDEX idx_stock_levels_page (<expr><?)"}));
    EXPECT_EQ(plan_of(store, STOCK_OF_FOUND_PRODUCT_SQL),
              (std::vector<std::string>{"SEARCH fp USING INTEGER PRIMARY KEY (rowid=?)",
                                        "SEARCH s USING PRIMARY KEY (product_id=?)"}));
}

// The trigram index finds the products that hold a text of three characters or more, unless thousands
// do: then walking the page's index in order fills a page sooner. Shorter texts, and a file without the
// index, are always walked.
TEST(StockPageStatements, TheSearchIndexFindsOnlyTextsThatFewProductsHold) {
    InventoryTestStore store;
    store.add_product("p-seed", "Semilla");
    store.add_numbered_products(2100, "'p' || i", "1", "1", "0");
    auto reader = store.database->reader();
    ASSERT_TRUE(reader);
    struct Case {
        std::string_view folded;
        std::optional<std::size_t> found;
    };
    const Case cases[] = {
        {"semilla", 1},
        {"ucto 20", 111},  // 20, 200 to 209 and 2000 to 2099
        {"producto", std::nullopt},
        {"pr", std::nullopt},
    };
    const auto expect_found = [&](const Case& c) {
        SCOPED_TRACE(c.folded);
        const auto found = products_found_by_search_index(reader->get(), c.folded);
        ASSERT_TRUE(found) << found.error().debug_string();
        EXPECT_EQ(found->has_value() ? std::optional<std::size_t>((*found)->size()) : std::nullopt, c.found);
    };
    for (const auto& c : cases) expect_found(c);
    store.raw().exec("DROP TABLE product_search");
    expect_found({"semilla", std::nullopt});
}

}  // namespace
}  // namespace tarvel
