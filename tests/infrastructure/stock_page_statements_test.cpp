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
// the low ones), reading nothing else to filter or to order them, then reads its products; the count
// reads only the index. Without statistics, as a shop's file has none, the plan is the same at any size.
TEST(StockPageStatements, APageWalksOnlyThePageIndexAndThenItsOwnProducts) {
    InventoryTestStore store;
    auto reader = store.database->reader();
    ASSERT_TRUE(reader);
    for (const std::string typed : {"", "ar"}) {
        SCOPED_TRACE(typed);
        const auto source = stock_page_source(reader->get(), typed);
        ASSERT_TRUE(source);
        EXPECT_EQ(
            plan_of(store, stock_page_sql(*source)),
            (std::vector<std::string>{
                "CO-ROUTINE s", "SEARCH s USING COVERING INDEX idx_stock_levels_page (<expr><?)", "SCAN s",
                "SEARCH p USING INDEX sqlite_autoindex_products_1 (id=?)", "USE TEMP B-TREE FOR ORDER BY"}));
        EXPECT_EQ(
            plan_of(store, stock_count_sql(*source)),
            (std::vector<std::string>{"SEARCH s USING COVERING INDEX idx_stock_levels_page (<expr><?)"}));
    }
}

// A text for the trigram index reads the products that hold it, then their stock levels by key.
TEST(StockPageStatements, ALongerTextReadsOnlyTheProductsTheSearchIndexFinds) {
    InventoryTestStore store;
    auto reader = store.database->reader();
    ASSERT_TRUE(reader);
    const auto source = stock_page_source(reader->get(), "arroz");
    ASSERT_TRUE(source);
    const auto plan = plan_of(store, stock_count_sql(*source));
    ASSERT_EQ(plan.size(), 3u);
    EXPECT_TRUE(plan[0].starts_with("SCAN f VIRTUAL TABLE INDEX")) << plan[0];
    EXPECT_EQ(plan[1], "SEARCH fp USING INTEGER PRIMARY KEY (rowid=?)");
    EXPECT_EQ(plan[2], "SEARCH s USING PRIMARY KEY (product_id=?)");
}

// The trigram index reads the products that hold a text of three characters or more, unless thousands do:
// then walking the page's index in order fills a page sooner. Shorter texts are always walked.
TEST(StockPageStatements, TheSearchIndexServesOnlyTextsThatFewProductsHold) {
    InventoryTestStore store;
    store.add_product("p-seed", "Semilla");
    store.raw().exec(
        "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 2099) "
        "INSERT INTO products (id, name, search_text, unit, price, cost, tax_category_id, track_stock, "
        "min_stock_milli, active, created_at, updated_at) SELECT 'p' || i, 'Producto ' || i, "
        "'producto ' || i, 'und', 1000, 0, 'tax-0', 1, 0, 1, 1, 1 FROM n");
    auto reader = store.database->reader();
    ASSERT_TRUE(reader);
    struct Case {
        std::string_view typed;
        std::string text;
    };
    const Case cases[] = {
        {"Semilla", "{folded} : \"semilla\" NOT {inactive} : \"yes\""},
        {" ucto 20", "{folded} : \"ucto 20\" NOT {inactive} : \"yes\""},
        {"producto", "producto"},
        {"pr", "pr"},
        {"_%", "\\_\\%"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        const auto source = stock_page_source(reader->get(), c.typed);
        ASSERT_TRUE(source) << source.error().debug_string();
        EXPECT_EQ(source->text, c.text);
    }
}

}  // namespace
}  // namespace tarvel
