/*
 * Tests SqliteInventoryRepository through InventoryTestStore, which provides the repository, the
 * catalog, the database connection and raw SQL access. It covers stock sums and paged stock
 * levels, the movement history and movement inserts, suppliers, and purchases. Stock pages are
 * checked in two ways: against hand-worked expectations, and against PLAIN_PAGE and PLAIN_COUNT.
 * Those two statements sum and sort every product in one query and run on the store's own
 * connection, over generated catalogs, with and without the product_search table. ok() unwraps
 * reads, so a failed read fails the test but lets the comparisons continue.
 */
#include "infrastructure/sqlite/sqlite_inventory_repository.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "domain/unicode_text.hpp"
#include "infrastructure/sqlite/row_reader.hpp"
#include "support/inventory_test_store.hpp"

namespace tarvel {
namespace {

using testing::InventoryTestStore;
using testing::ProductFields;

// The value of a read that must succeed; a failure fails the test and reads as an empty value.
template <class T>
T ok(Result<T> result) {
    EXPECT_TRUE(result) << result.error().debug_string();
    // Returning T{} after a failure keeps the caller comparing instead of dereferencing an error.
    return result ? std::move(*result) : T{};
}

// Keeps page order, so comparing the result also checks the sort.
std::vector<std::string> ids_of(const std::vector<StockLevel>& levels) {
    std::vector<std::string> ids;
    for (const auto& level : levels) ids.push_back(level.product_id);
    return ids;
}

// ---- stock levels ----

class StockLevelsTest : public ::testing::Test {
  protected:
    // One product per stock situation, with its movements; the untracked and inactive ones have
    // movements too, so that leaving them out is not an accident of their stock.
    void SetUp() override {
        // Arroz ends at 5000 - 3000 = 2000, exactly its minimum, which counts as low.
        store.add_product("p-at-min", "Arroz", {.min_stock_milli = 2000});
        store.add_movement("p-at-min", 5000);
        store.add_movement("p-at-min", -3000, StockMovementKind::Sale);
        // Azúcar sits one above its 2000 minimum, so it is not low.
        store.add_product("p-above-min", "Azúcar", {.unit = Unit::kg, .min_stock_milli = 2000});
        store.add_movement("p-above-min", 2001, StockMovementKind::Purchase);
        // Café has no movements: a stock of 0 at a minimum of 0 is low.
        store.add_product("p-none", "Café", {.min_stock_milli = 0});
        store.add_product("p-plenty", "Leche", {.min_stock_milli = 0});
        store.add_movement("p-plenty", 5000);
        // Pan goes negative, -3000 against a minimum of 1000, and is low.
        store.add_product("p-negative", "Pan", {.min_stock_milli = 1000});
        store.add_movement("p-negative", -3000, StockMovementKind::Sale);
        // Both of these would be low by their stock, but neither may be listed.
        store.add_product("p-untracked", "Bolsa", {.track_stock = false, .min_stock_milli = 5000});
        store.add_movement("p-untracked", 4000);
        store.add_product("p-inactive", "Aceite", {.active = false, .min_stock_milli = 5000});
        store.add_movement("p-inactive", 1000);
    }

    // With the defaults the query has no text and no low filter, and asks for the first 50 rows.
    StockQuery query(std::string text = "", bool only_low = false, std::int64_t limit = 50,
                     std::int64_t offset = 0) {
        return StockQuery{std::move(text), only_low, limit, offset};
    }

    InventoryTestStore store;
};

TEST_F(StockLevelsTest, StockIsTheSumOfEveryMovementWhateverTheProduct) {
    struct Case {
        std::string_view product_id;
        QuantityMilli stock;
    };
    const Case cases[] = {{"p-at-min", 2000},   {"p-above-min", 2001}, {"p-none", 0},
                          {"p-plenty", 5000},   {"p-negative", -3000}, {"p-untracked", 4000},
                          {"p-inactive", 1000}, {"no-such-product", 0}};
    for (const auto& c : cases)
        EXPECT_EQ(store.repository->product_stock(c.product_id), c.stock) << c.product_id;
}

TEST_F(StockLevelsTest, PageListsActiveTrackedProductsLowFirstThenBySearchText) {
    const auto page = store.repository->list_stock_levels(query());
    ASSERT_TRUE(page) << page.error().debug_string();
    const auto& levels = page->items;
    // Low (at or below the minimum): Arroz at 2000/2000, Café at 0/0, Pan at -3000/1000. Then Azúcar at
    // 2001/2000 and Leche at 5000/0.
    EXPECT_EQ(ids_of(levels),
              (std::vector<std::string>{"p-at-min", "p-none", "p-negative", "p-above-min", "p-plenty"}));
    EXPECT_EQ(levels.front(), (StockLevel{"p-at-min", "Arroz", std::nullopt, Unit::und, 2000, 2000}));
    EXPECT_EQ(levels[3], (StockLevel{"p-above-min", "Azúcar", std::nullopt, Unit::kg, 2001, 2000}));
    // The total counts every matching product, whatever the limit.
    EXPECT_EQ(page->total, 5);
    EXPECT_EQ(store.repository->count_stock_levels(query()), 5);
}

TEST_F(StockLevelsTest, LowFilterAndLowCountTakeTheProductsAtOrBelowTheirMinimum) {
    const auto low = store.repository->list_stock_levels(query("", true));
    ASSERT_TRUE(low);
    EXPECT_EQ(ids_of(low->items), (std::vector<std::string>{"p-at-min", "p-none", "p-negative"}));
    EXPECT_EQ(low->total, 3);
    // A count ignores limit and offset; with limit 0 it still gives 3. Pan matches "pan" and is
    // low, while Leche matches "leche" but is not low.
    EXPECT_EQ(store.repository->count_stock_levels(query("", true, 0, 0)), 3);
    EXPECT_EQ(store.repository->count_stock_levels(query("pan", true, 0, 0)), 1);
    EXPECT_EQ(store.repository->count_stock_levels(query("leche", true, 0, 0)), 0);
}

TEST_F(StockLevelsTest, TextIsFoldedAndItsLikeSignsMatchOnlyThemselves) {
    store.add_product("p-percent", "Descuento 50% Jabón");
    store.add_product("p-five-o", "Descuento 500 Jabón");
    store.add_product("p-underscore", "Cable_usb", {.sku = "C_1"});
    store.add_product("p-letter", "Cablexusb");
    struct Case {
        std::string_view text;
        std::vector<std::string> ids;
    };
    // The text is trimmed and folded ("  AZÚCAR " finds Azúcar, and "jabon" finds Jabón). % and _
    // match only themselves, so Cablexusb and "500" never match. "c_1" matches through the SKU,
    // and a lone backslash matches nothing without failing.
    const Case cases[] = {
        {"  AZÚCAR ", {"p-above-min"}},
        {"50%", {"p-percent"}},
        {"%", {"p-percent"}},
        {"e_u", {"p-underscore"}},
        {"_", {"p-underscore"}},
        {"c_1", {"p-underscore"}},
        {"jabon", {"p-percent", "p-five-o"}},
        {"\\", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto levels = store.repository->list_stock_levels(query(std::string(c.text)));
        ASSERT_TRUE(levels);
        EXPECT_EQ(ids_of(levels->items), c.ids);
        EXPECT_EQ(levels->total, static_cast<std::int64_t>(c.ids.size()));
        EXPECT_EQ(store.repository->count_stock_levels(query(std::string(c.text))),
                  static_cast<std::int64_t>(c.ids.size()));
    }
}

TEST_F(StockLevelsTest, EqualSearchTextsFallBackToTheIdInBothParts) {
    // The p- products are low (0 at minimum 0) and the q- ones are not (1000 above 0). Within each
    // part the equal names fall back to id order.
    store.add_product("p-b", "Sal", {.min_stock_milli = 0});
    store.add_product("p-a", "Sal", {.min_stock_milli = 0});
    store.add_product("q-b", "Sal", {.min_stock_milli = 0});
    store.add_movement("q-b", 1000);
    store.add_product("q-a", "Sal", {.min_stock_milli = 0});
    store.add_movement("q-a", 1000);
    const auto levels = store.repository->list_stock_levels(query("sal"));
    ASSERT_TRUE(levels);
    EXPECT_EQ(ids_of(levels->items), (std::vector<std::string>{"p-a", "p-b", "q-a", "q-b"}));
}

TEST_F(StockLevelsTest, LimitAndOffsetPageAcrossTheLowProductsAndTheOthers) {
    struct Case {
        std::int64_t limit;
        std::int64_t offset;
        std::vector<std::string> ids;
    };
    // A negative limit gives every remaining row, so -1 from offset 1 gives four rows. A negative
    // offset acts like 0. The largest offset gives an empty page rather than an error. The total
    // stays 5 throughout.
    const Case cases[] = {
        {2, 0, {"p-at-min", "p-none"}},
        {2, 2, {"p-negative", "p-above-min"}},
        {2, 4, {"p-plenty"}},
        {1, 3, {"p-above-min"}},
        {50, 5, {}},
        {50, std::numeric_limits<std::int64_t>::max(), {}},
        {0, 0, {}},
        {-1, 1, {"p-none", "p-negative", "p-above-min", "p-plenty"}},
        {2, -7, {"p-at-min", "p-none"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.limit) + " from " + std::to_string(c.offset));
        const auto levels = store.repository->list_stock_levels(query("", false, c.limit, c.offset));
        ASSERT_TRUE(levels) << levels.error().debug_string();
        EXPECT_EQ(ids_of(levels->items), c.ids);
        EXPECT_EQ(levels->total, 5);
    }
}

// What the stock page must answer, worked out from the movements by plain statements: every product's
// stock summed, the matching ones sorted by it, with SQLite's LIMIT and OFFSET.
const std::string PLAIN_FROM_WHERE =
    "FROM products p LEFT JOIN (SELECT product_id, SUM(quantity_milli) AS total FROM stock_movements "
    "GROUP BY product_id) s ON s.product_id = p.id "
    "WHERE p.track_stock = 1 AND p.active = 1 AND (?1 = '' OR p.search_text LIKE '%' || ?1 || '%' ESCAPE "
    "'\\') AND (?2 = 0 OR COALESCE(s.total, 0) <= p.min_stock_milli) ";
// In the ORDER BY, the low test is 1 for low products, so DESC puts them first; ties fall to
// search_text and then id.
const std::string PLAIN_PAGE = "SELECT p.id, COALESCE(s.total, 0) " + PLAIN_FROM_WHERE +
                               "ORDER BY COALESCE(s.total, 0) <= p.min_stock_milli DESC, p.search_text, p.id "
                               "LIMIT ?3 OFFSET ?4";
const std::string PLAIN_COUNT = "SELECT COUNT(*) " + PLAIN_FROM_WHERE;

using ListedStock = std::vector<std::pair<std::string, QuantityMilli>>;

// Builds the pattern with the same normalize_search_text and escape_like_pattern helpers, so a
// mismatch points at the page query rather than at the text handling.
ListedStock plain_page(InventoryTestStore& store, const StockQuery& query) {
    auto connection = store.database->lock();
    const std::string pattern = escape_like_pattern(normalize_search_text(query.text));
    auto statement = prepare_bound(connection, PLAIN_PAGE,
                                   {pattern, std::int64_t{query.only_low}, query.limit, query.offset});
    // A prepare failure goes through ok(), so it fails the test and compares as an empty list.
    if (!statement) return ok(Result<ListedStock>(std::unexpected(statement.error())));
    return ok(read_rows(*statement, [](RowReader& row) -> Result<std::pair<std::string, QuantityMilli>> {
        return std::pair{TRY(row.text()), TRY(row.int64())};
    }));
}

std::int64_t plain_count(InventoryTestStore& store, const StockQuery& query) {
    auto connection = store.database->lock();
    const std::string pattern = escape_like_pattern(normalize_search_text(query.text));
    // Binds only ?1 and ?2, the only parameters PLAIN_COUNT uses.
    auto statement = prepare_bound(connection, PLAIN_COUNT, {pattern, std::int64_t{query.only_low}});
    if (!statement) return ok(Result<std::int64_t>(std::unexpected(statement.error())));
    return ok(read_single_row(*statement, [](RowReader& row) { return row.int64(); }));
}

// Every page and total of every text, filter, limit and offset given, against the plain statements.
void expect_pages_match_the_plain_statements(InventoryTestStore& store, const std::vector<std::string>& texts,
                                             const std::vector<std::int64_t>& limits,
                                             const std::vector<std::int64_t>& offsets) {
    for (const std::string& text : texts) {
        for (const bool only_low : {false, true}) {
            // The total is worked out once for each text and filter; each limit and offset page is
            // then compared with it and with the plain page.
            const StockQuery counted{text, only_low, 0, 0};
            const std::int64_t total = plain_count(store, counted);
            EXPECT_EQ(ok(store.repository->count_stock_levels(counted)), total)
                << "total of '" << text << (only_low ? "' low" : "'");
            for (const std::int64_t limit : limits) {
                for (const std::int64_t offset : offsets) {
                    const StockQuery query{text, only_low, limit, offset};
                    SCOPED_TRACE("'" + text + (only_low ? "' low " : "' all ") + std::to_string(limit) +
                                 " from " + std::to_string(offset));
                    const StockPage page = ok(store.repository->list_stock_levels(query));
                    ListedStock listed;
                    for (const auto& level : page.items)
                        listed.emplace_back(level.product_id, level.stock_milli);
                    EXPECT_EQ(listed, plain_page(store, query));
                    EXPECT_EQ(page.total, total);
                }
            }
        }
    }
}

// The page is read from the stock-level table's index in its own order; it must give exactly what one
// statement summing and sorting every product gives.
TEST(StockLevelPages, MatchThePlainStatementThatSortsEveryProduct) {
    InventoryTestStore store;
    const char* const names[] = {"Arroz", "arroz", "Café", "Cafe", "Leche",
                                 "Pan",   "Sal",   "Té",   "Agua", "Jugo"};
    for (int i = 0; i < 40; ++i) {
        // 17 and 40 share no factor, so (i * 17) % 40 runs through 0 to 39 once each. That gives
        // 40 distinct ids, p100 to p139, added out of id order (i = 1 gives p117).
        const std::string id = "p" + std::to_string(100 + (i * 17) % 40);
        // Names repeat every 10, and Arroz/arroz and Café/Cafe fold to equal search texts, so ties
        // occur. A product is untracked when i % 9 == 4 and inactive when i % 11 == 6, and
        // minimums cycle from 0 to 3000.
        store.add_product(id, names[i % 10],
                          {.unit = Unit::kg,
                           .track_stock = i % 9 != 4,
                           .active = i % 11 != 6,
                           .min_stock_milli = (i % 4) * 1000});
        // Quantities run from -2099 to 3501; for example i = 1 gives (7 - 3) * 700 + 1 = 2801.
        if (i % 3 != 0) store.add_movement(id, ((i * 7) % 9 - 3) * 700 + 1);
        if (i % 5 == 0) store.add_movement(id, -1000, StockMovementKind::Sale);
    }
    expect_pages_match_the_plain_statements(store, {"", "a", "arroz", "caf", "zz"}, {1, 3, 7, 50},
                                            {0, 1, 2, 5, 9, 13, 20, 33, 60});
}

// A shop that restocks: three low products of hundreds, at both ends of the search order and tied with
// others on their search text; products renamed after their stock was kept, products that would be low
// but are not listed, LIKE signs in names. Read with the trigram index and, with the index gone, by the
// walk of the page's index.
TEST(StockLevelPages, AFewLowProductsAmongManyMatchThePlainStatement) {
    InventoryTestStore store;
    for (int i = 0; i < 300; ++i) {
        // 7 and 300 share no factor, so the ids q1000 to q1299 are all distinct. Names repeat
        // every 120, and every 13th product carries LIKE signs.
        const std::string id = "q" + std::to_string(1000 + (i * 7) % 300);
        store.add_product(id, "Producto " + std::to_string(i % 120) + (i % 13 == 0 ? " 10% _x" : ""),
                          {.track_stock = i % 17 != 3, .active = i % 19 != 5, .min_stock_milli = 2000});
        // At 50000 against a minimum of 2000 no numbered product is low, except the untracked and
        // inactive ones that the next line takes down to 1000.
        store.add_movement(id, 50'000, StockMovementKind::Purchase);
        // Untracked and inactive products dropping low stay off the page.
        if (i % 17 == 3 || i % 19 == 5) store.add_movement(id, -49'000, StockMovementKind::Sale);
    }
    // First and last in the search order, and one tied with another product on its search text.
    store.add_product("a-first", "Aaa primero", {.min_stock_milli = 0});
    // a-first (0 at minimum 0) and z-last (1000 at 1000) are low. q1007 is i = 1 and ties on
    // "Producto 1" with i = 121.
    store.add_product("z-last", "Zzz último", {.min_stock_milli = 1000});
    store.add_movement("z-last", 1000);
    store.add_movement("q1007", -48'000, StockMovementKind::Sale);  // exactly at its minimum
    // Renamed after their stock was kept: one low moves to the front, one listed to the back.
    Product renamed = ok(store.catalog->get_product("q1014")).value();
    renamed.name = "Aaa renombrado";
    ASSERT_TRUE(store.catalog->save_product(renamed, 2));
    store.add_movement("q1014", -60'000, StockMovementKind::Sale);
    renamed = ok(store.catalog->get_product("q1028")).value();
    renamed.name = "Zzzz renombrado";
    renamed.sku = "ZZ-1";
    ASSERT_TRUE(store.catalog->save_product(renamed, 3));
    // The four low products are a-first, z-last, q1007 and q1014.
    ASSERT_EQ(store.repository->count_stock_levels(StockQuery{.only_low = true}), 4);

    const std::vector<std::string> texts = {"",  "a",          "10",   "ucto 1", "% _",
                                            "%", "renombrado", "zz-1", "ninguno"};
    // With no text, 268 products are listed (266 of the 300 numbered ones plus a-first and
    // z-last), so offsets from 270 up fall past the end. -1 asks for no bound.
    const std::vector<std::int64_t> limits = {1, 50, -1};
    const std::vector<std::int64_t> offsets = {
        -3, 0, 1, 3, 4, 5, 50, 137, 270, 279, 280, std::numeric_limits<std::int64_t>::max()};
    {
        SCOPED_TRACE("with the trigram index");
        expect_pages_match_the_plain_statements(store, texts, limits, offsets);
    }
    // With the search table gone, the same pages must still come back through the other read, not
    // fail.
    store.raw().exec("DROP TABLE product_search");
    {
        SCOPED_TRACE("walking the page's index");
        expect_pages_match_the_plain_statements(store, texts, limits, offsets);
    }
}

// A text that thousands of products hold is read by the walk of the page's index rather than by gathering
// them from the trigram index; the rows are the same.
TEST(StockLevelPages, ATextHeldByThousandsOfProductsMatchesThePlainStatement) {
    InventoryTestStore store;
    store.add_product("a-low", "Producto bajo");
    // The arguments are SQL text in i: ids from printf('p%05d', (i * 7) % 2500), untracked when i
    // % 9 = 4, inactive when i % 11 = 6, and a minimum of 1000.
    store.add_numbered_products(2500, "printf('p%05d', (i * 7) % 2500)", "i % 9 <> 4", "i % 11 <> 6", "1000");
    // Every numbered product gets one purchase. Those with rowid % 401 = 3 get 500, below their
    // 1000 minimum, so a few low products sit among thousands.
    store.raw().exec(
        "INSERT INTO stock_movements (id, product_id, kind, quantity_milli, created_at, updated_at) "
        "SELECT 'm' || id, id, 'purchase', CASE WHEN rowid % 401 = 3 THEN 500 ELSE 5000 END, 1, 1 "
        "FROM products WHERE id LIKE 'p%'");
    expect_pages_match_the_plain_statements(store, {"producto", "roducto 1", "bajo"}, {50},
                                            {0, 1, 7, 8, 1000, 2150, 2200});
}

TEST(StockLevelReads, AnUnknownUnitOrKindFailsTheWholeRead) {
    InventoryTestStore store;
    store.add_product("p1", "Arroz");
    store.add_movement("p1", 1000);
    auto raw = store.raw();
    raw.exec(
        "INSERT INTO stock_movements (id, product_id, kind, quantity_milli, created_at, updated_at) "
        "VALUES ('m-odd', 'p1', 'theft', -1, 5, 5)");
    // One unknown movement kind fails the whole history with an Internal error.
    const auto history = store.repository->list_stock_movements("p1", 100);
    ASSERT_FALSE(history);
    EXPECT_EQ(history.error().kind(), AppError::Kind::Internal);

    // The unit check of the table stops a stored odd unit, so take it away for this one file.
    raw.exec("PRAGMA ignore_check_constraints = 1; UPDATE products SET unit = 'oz' WHERE id = 'p1'");
    const auto levels = store.repository->list_stock_levels(StockQuery{"", false, 50, 0});
    ASSERT_FALSE(levels);
    EXPECT_EQ(levels.error().kind(), AppError::Kind::Internal);
}

// ---- movements ----

TEST(StockMovements, HistoryIsNewestFirstLaterInsertFirstWithinAMillisecondAndBounded) {
    InventoryTestStore store;
    store.add_product("p1", "Arroz");
    store.add_product("p2", "Pan");
    for (int i = 0; i < 150; ++i)
        store.add_movement("p1", 1000 + i, StockMovementKind::Purchase, 1000 + i / 2);
    store.add_movement("p2", 5);
    const auto history = store.repository->list_stock_movements("p1", 100);
    ASSERT_TRUE(history) << history.error().debug_string();
    ASSERT_EQ(history->size(), 100u);
    EXPECT_EQ(history->front().quantity_milli, 1149);  // the later of the two at 1074
    EXPECT_EQ((*history)[1].quantity_milli, 1148);
    EXPECT_EQ(history->back().quantity_milli, 1050);
    EXPECT_EQ(history->front(), (StockMovement{history->front().id, "p1", StockMovementKind::Purchase, 1149,
                                               std::nullopt, 7, 1074}));
    // An unknown product has an empty history rather than an error.
    EXPECT_EQ(store.repository->list_stock_movements("no-such-product", 100), std::vector<StockMovement>{});
}

TEST(StockMovements, InsertedRowTakesTheTerminalsBusinessAndBothTimes) {
    InventoryTestStore store;
    auto raw = store.raw();
    raw.exec(
        "INSERT INTO terminal (terminal_id, business_id, created_at, updated_at) VALUES ('t', 'biz-9', 1, "
        "1)");
    store.add_product("p1", "Arroz");
    // The row takes biz-9 from the terminal and uses the movement's time for both created_at and
    // updated_at; the user and ref_type stay NULL.
    ASSERT_TRUE(store.repository->insert_stock_movement(
        StockMovement{"m1", "p1", StockMovementKind::Adjustment, -250, "Rotura", std::nullopt, 4242}));
    EXPECT_EQ(
        raw.value("SELECT business_id || '|' || kind || '|' || quantity_milli || '|' || reason || '|' || "
                  "COALESCE(user_id, 'null') || '|' || created_at || '|' || updated_at || '|' || "
                  "COALESCE(ref_type, 'null') FROM stock_movements WHERE id = 'm1'"),
        "biz-9|adjustment|-250|Rotura|null|4242|4242|null");
    // A zero quantity is refused with an Internal error.
    const auto zero = store.repository->insert_stock_movement(
        StockMovement{"m2", "p1", StockMovementKind::Adjustment, 0, std::nullopt, 1, 1});
    ASSERT_FALSE(zero);
    EXPECT_EQ(zero.error().kind(), AppError::Kind::Internal);
}

TEST(StockMovements, PlannedInsertSeesTheStockAndARefusalWritesNothing) {
    InventoryTestStore store;
    store.add_product("p1", "Arroz");
    store.add_movement("p1", 3000);
    QuantityMilli seen = -1;
    // The planner is handed the current stock (3000). Its error comes back unchanged, and the
    // count shows that nothing was inserted.
    const auto refused = store.repository->insert_stock_movement_from_stock("p1", [&](QuantityMilli stock) {
        seen = stock;
        return Result<StockMovement>(std::unexpected(AppError::validation("no")));
    });
    EXPECT_EQ(refused, Result<void>(std::unexpected(AppError::validation("no"))));
    EXPECT_EQ(seen, 3000);
    EXPECT_EQ(store.integer("SELECT COUNT(*) FROM stock_movements"), 1);

    // A stock count to 1000 becomes a movement of 1000 - 3000 = -2000, leaving 1000.
    ASSERT_TRUE(store.repository->insert_stock_movement_from_stock("p1", [](QuantityMilli stock) {
        return Result<StockMovement>(
            StockMovement{"m-count", "p1", StockMovementKind::Adjustment, 1000 - stock, "conteo", 7, 9});
    }));
    EXPECT_EQ(store.repository->product_stock("p1"), 1000);
}

// ---- suppliers ----

Supplier supplier(std::string id, std::string name, bool active = true) {
    // Phone, tax id and note are left empty; only the id, name and active flag vary.
    return Supplier{std::move(id), std::move(name), std::nullopt, std::nullopt, std::nullopt, active};
}

std::vector<std::string> names_of(const std::vector<Supplier>& suppliers) {
    std::vector<std::string> names;
    for (const auto& s : suppliers) names.push_back(s.name);
    return names;
}

TEST(Suppliers, ListFoldsOnlyAsciiCaseAndLeavesInactiveOnesOutUnlessAsked) {
    InventoryTestStore store;
    for (const auto& s :
         {supplier("s1", "Beatriz"), supplier("s2", "Álvaro"), supplier("s3", "alberto"),
          supplier("s4", "3 Hermanos"), supplier("s5", "Zeta", false), supplier("s0", "beatriz")}) {
        ASSERT_TRUE(store.repository->save_supplier(s, 1));
    }
    // A digit sorts before letters, and Álvaro sorts last because only ASCII folds. beatriz (s0)
    // comes before Beatriz (s1), which is not byte order of the raw names.
    EXPECT_EQ(names_of(*store.repository->list_suppliers(false)),
              (std::vector<std::string>{"3 Hermanos", "alberto", "beatriz", "Beatriz", "Álvaro"}));
    EXPECT_EQ(names_of(*store.repository->list_suppliers(true)),
              (std::vector<std::string>{"3 Hermanos", "alberto", "beatriz", "Beatriz", "Zeta", "Álvaro"}));
}

TEST(Suppliers, FindAndGetCompareAsStored) {
    InventoryTestStore store;
    ASSERT_TRUE(store.repository->save_supplier(supplier("s-1", "DISTRIBUIDORA ANDINA", false), 1));
    ASSERT_TRUE(store.repository->save_supplier(supplier("s-2", "ñandú ltda"), 1));
    // Lookup by name folds ASCII case only, and also finds inactive suppliers. Ñ against ñ does
    // not fold, so "Ñandú Ltda" misses.
    EXPECT_EQ(ok(store.repository->find_supplier_by_name("distribuidora andina")),
              supplier("s-1", "DISTRIBUIDORA ANDINA", false));
    EXPECT_EQ(ok(store.repository->find_supplier_by_name("Ñandú Ltda")), std::nullopt);
    EXPECT_EQ(ok(store.repository->find_supplier_by_name("ñandú LTDA")), supplier("s-2", "ñandú ltda"));
    EXPECT_EQ(ok(store.repository->get_supplier("s-1")), supplier("s-1", "DISTRIBUIDORA ANDINA", false));
    // Ids compare exactly: a case change or a leading space misses.
    EXPECT_EQ(ok(store.repository->get_supplier("S-1")), std::nullopt);
    EXPECT_EQ(ok(store.repository->get_supplier(" s-1")), std::nullopt);
}

TEST(Suppliers, SaveKeepsTheCreationAndBusinessAndReplacesTheRest) {
    InventoryTestStore store;
    auto raw = store.raw();
    raw.exec(
        "INSERT INTO terminal (terminal_id, business_id, created_at, updated_at) VALUES ('t', 'biz-1', 1, "
        "1)");
    ASSERT_TRUE(store.repository->save_supplier(Supplier{"s1", "Andina", "300", "900-1", "nota", true}, 100));
    raw.exec("UPDATE terminal SET business_id = 'biz-2'");
    // The second save is inactive with no phone; it keeps biz-1 and creation time 100 and replaces
    // everything else.
    ASSERT_TRUE(store.repository->save_supplier(supplier("s1", "Andina SAS", false), 200));
    EXPECT_EQ(
        raw.value(
            "SELECT business_id || '|' || name || '|' || COALESCE(phone, 'null') || '|' || active || '|' "
            "|| created_at || '|' || updated_at FROM suppliers"),
        "biz-1|Andina SAS|null|0|100|200");
}

TEST(Suppliers, UniqueSaveAnswersTheOtherHolderOfTheNameAndWritesNothing) {
    InventoryTestStore store;
    ASSERT_TRUE(store.repository->save_supplier(supplier("s1", "DISTRIBUIDORA ANDINA", false), 1));
    // The inactive holder of the name, in another case, still blocks the save and is returned, and
    // the refusal writes no row.
    EXPECT_EQ(ok(store.repository->save_supplier_with_unique_name(supplier("s2", "distribuidora andina"), 2)),
              std::optional<Supplier>(supplier("s1", "DISTRIBUIDORA ANDINA", false)));
    EXPECT_EQ(store.integer("SELECT COUNT(*) FROM suppliers"), 1);
    // The holder itself may keep its name or change its case.
    EXPECT_EQ(ok(store.repository->save_supplier_with_unique_name(supplier("s1", "Distribuidora Andina"), 3)),
              std::optional<Supplier>{});
    EXPECT_EQ(ok(store.repository->get_supplier("s1")), supplier("s1", "Distribuidora Andina"));
}

TEST(Suppliers, SetActiveWritesOnlyTheFlagAndTheUpdateTime) {
    InventoryTestStore store;
    ASSERT_TRUE(store.repository->save_supplier(
        Supplier{"s1", "Andina", "300", std::nullopt, std::nullopt, true}, 1));
    // An edit that lands after the page read the supplier must survive the flag change.
    store.raw().exec("UPDATE suppliers SET name = 'Andina SAS', phone = '301'");
    // The raw edit is kept: only the flag and updated_at change, and the stored row is returned.
    const auto stored = ok(store.repository->set_supplier_active("s1", false, 50));
    EXPECT_EQ(stored, std::optional<Supplier>(
                          Supplier{"s1", "Andina SAS", "301", std::nullopt, std::nullopt, false}));
    EXPECT_EQ(store.raw().value("SELECT updated_at FROM suppliers"), "50");
    // An unknown id returns an empty optional and creates no supplier.
    EXPECT_EQ(ok(store.repository->set_supplier_active("s-none", true, 60)), std::optional<Supplier>{});
    EXPECT_EQ(store.integer("SELECT COUNT(*) FROM suppliers"), 1);
}

// ---- purchases ----

class PurchaseStoreTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Both products start at cost 10; the second is sold by kg and does not track stock.
        store.add_product("p-tracked", "Arroz", {.cost = 10});
        store.add_product("p-untracked", "Bolsa", {.unit = Unit::kg, .track_stock = false, .cost = 10});
        ASSERT_TRUE(store.repository->save_supplier(supplier("s1", "Andina"), 1));
    }

    NewPurchase two_line_purchase(EpochMillis at = 5000) {
        NewPurchase purchase;
        // Line totals follow from milli-quantities: 2 units at 700 is 1400 and 1.5 kg at 300 is
        // 450, so the total is 1850.
        purchase.lines = {PurchaseLine{1, "p-tracked", "Arroz", Unit::und, 2000, 700, 1400},
                          PurchaseLine{2, "p-untracked", "Bolsa", Unit::kg, 1500, 300, 450}};
        purchase.supplier_id = "s1";
        purchase.reference = "F-1";
        purchase.user_id = 7;
        purchase.created_at = at;
        purchase.total = 1850;
        return purchase;
    }

    std::string count(std::string_view table) {
        return store.raw().value("SELECT COUNT(*) FROM " + std::string(table));
    }

    InventoryTestStore store;
};

TEST_F(PurchaseStoreTest, RecordsLinesMovementsOfTrackedProductsAndEveryCostThenReadsItBack) {
    const auto purchase = store.repository->record_purchase(two_line_purchase());
    ASSERT_TRUE(purchase) << purchase.error().debug_string();
    EXPECT_EQ(purchase->supplier_name, "Andina");
    EXPECT_EQ(purchase->lines, two_line_purchase().lines);
    EXPECT_EQ(purchase->total, 1850);
    EXPECT_EQ(ok(store.repository->get_purchase(purchase->id)), std::optional<Purchase>(*purchase));

    // Only the tracked product gets a movement, and it points back to the purchase.
    EXPECT_EQ(count("stock_movements"), "1");
    EXPECT_EQ(store.raw().value(
                  "SELECT kind || '|' || quantity_milli || '|' || ref_type || '|' || ref_id || '|' || "
                  "user_id || '|' || created_at FROM stock_movements"),
              "purchase|2000|purchase|" + purchase->id + "|7|5000");
    // Both products take their line cost, and updated_at becomes the purchase time, tracked or
    // not.
    EXPECT_EQ(store.raw().column("SELECT cost || '@' || updated_at FROM products ORDER BY id"),
              (std::vector<std::string>{"700@5000", "300@5000"}));
}

TEST_F(PurchaseStoreTest, ReadsShowTheCurrentSupplierNameAndUnitAndTheStoredLineName) {
    const auto purchase = store.repository->record_purchase(two_line_purchase());
    ASSERT_TRUE(purchase);
    store.raw().exec(
        "UPDATE suppliers SET name = 'Andina SAS'; UPDATE products SET name = 'Arroz Roa', "
        "unit = 'kg' WHERE id = 'p-tracked'");
    const auto read = store.repository->get_purchase(purchase->id);
    ASSERT_TRUE(read && *read);
    // The supplier name and the unit are read from the current rows, but the line keeps the name
    // stored at purchase time.
    EXPECT_EQ((*read)->supplier_name, "Andina SAS");
    EXPECT_EQ((*read)->lines.front().name, "Arroz");
    EXPECT_EQ((*read)->lines.front().unit, Unit::kg);
    // A trailing space in the id finds nothing.
    EXPECT_EQ(ok(store.repository->get_purchase(purchase->id + " ")), std::optional<Purchase>{});
}

TEST_F(PurchaseStoreTest, ListIsNewestFirstWithLineCountsAndBounded) {
    NewPurchase without_supplier = two_line_purchase(100);
    without_supplier.supplier_id.reset();
    without_supplier.lines.pop_back();
    without_supplier.total = 1400;
    const auto first = store.repository->record_purchase(without_supplier);
    const auto second = store.repository->record_purchase(two_line_purchase(100));
    const auto third = store.repository->record_purchase(two_line_purchase(50));
    ASSERT_TRUE(first && second && third);
    const auto list = store.repository->list_purchases(100);
    ASSERT_TRUE(list) << list.error().debug_string();
    // Purchases are listed newest first, and within time 100 the later insert comes first. A
    // purchase without a supplier lists no supplier name, and the last field is the line count.
    EXPECT_EQ(*list, (std::vector<PurchaseSummary>{{second->id, "Andina", "F-1", 100, 1850, 2},
                                                   {first->id, std::nullopt, "F-1", 100, 1400, 1},
                                                   {third->id, "Andina", "F-1", 50, 1850, 2}}));
    EXPECT_EQ(store.repository->list_purchases(2)->size(), 2u);
}

TEST_F(PurchaseStoreTest, AFailureBeforeTheCommitLeavesNothingOfThePurchase) {
    // The trigger aborts only the second product's cost update, after the purchase, its lines and
    // the movement have been written.
    store.raw().exec(
        "CREATE TRIGGER refuse_cost BEFORE UPDATE OF cost ON products WHEN NEW.id = 'p-untracked' "
        "BEGIN SELECT RAISE(ABORT, 'costo rechazado'); END");
    const auto purchase = store.repository->record_purchase(two_line_purchase());
    ASSERT_FALSE(purchase);
    EXPECT_EQ(purchase.error().kind(), AppError::Kind::Internal);
    // The error keeps the trigger's message.
    EXPECT_NE(purchase.error().text().find("costo rechazado"), std::string::npos);
    for (const auto* table : {"purchases", "purchase_lines", "stock_movements"})
        EXPECT_EQ(count(table), "0") << table;
    // The costs stay 10@1, so the first product's cost change was rolled back too.
    EXPECT_EQ(store.raw().column("SELECT cost || '@' || updated_at FROM products ORDER BY id"),
              (std::vector<std::string>{"10@1", "10@1"}));
}

}  // namespace
}  // namespace tarvel
