/*
 * Drives the inventory commands (stock levels, low-stock count, movements, adjustments, suppliers
 * and purchases) through InventoryCommandTest. That fixture provides a store over SQLite
 * repositories, a signed-in user that tests can switch, and helpers: run executes a command,
 * prepare and prepare_text only check the arguments, and count and audits read back tables and
 * audit entries. The tests pin permissions, the low and out flags, paging bounds, argument
 * strictness, the order in which adjustment checks refuse, the shape of a successful adjustment
 * and its audit line, and that counts stay correct while sales run in parallel on SQLite.
 */
#include "presentation/inventory_commands.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "application/sale_completion.hpp"
#include "domain/unicode_text.hpp"
#include "infrastructure/sqlite/sqlite_cash_repository.hpp"
#include "infrastructure/sqlite/sqlite_sale_repository.hpp"
#include "support/inventory_command_test.hpp"
#include "support/repeat_text.hpp"

namespace tarvel {
namespace {

using testing::ProductFields;

using testing::repeat;

// Collects productId values in the order the page lists them.
std::vector<std::string> product_ids(const Json& page) {
    std::vector<std::string> ids;
    for (const auto& item : page.at("items")) ids.push_back(item.at("productId"));
    return ids;
}

class InventoryCommandsTest : public testing::InventoryCommandTest {};

// Every command refuses a signed-out call as not_authenticated, and SuperAdmin as forbidden. A
// cashier may read levels and the low count only. Afterwards no movement, supplier or purchase row
// and no audit entry exists, so no attempt wrote anything.
TEST_F(InventoryCommandsTest, EveryCommandRefusesASignedOutCallAndARoleWithoutItsPermission) {
    store.add_product("p1", "Arroz");
    struct Case {
        std::string_view command;
        Json args;
        bool cashier_allowed;
    };
    const Case cases[] = {
        {"inventory_levels", {{"query", Json::object()}}, true},
        {"inventory_low_count", Json::object(), true},
        {"inventory_movements", {{"productId", "p1"}}, false},
        {"inventory_adjust",
         {{"args", {{"productId", "p1"}, {"mode", "delta"}, {"quantityMilli", 1000}, {"reason", "x"}}}},
         false},
        {"supplier_list", {{"includeInactive", true}}, false},
        {"supplier_save", {{"supplier", {{"name", "Andina"}}}}, false},
        {"supplier_set_active", {{"id", "s1"}, {"active", false}}, false},
        {"purchase_record",
         {{"request",
           {{"lines", Json::array({{{"productId", "p1"}, {"quantityMilli", 1000}, {"unitCost", 1}}})}}}},
         false},
        {"purchase_list", Json::object(), false},
        {"purchase_get", {{"id", "x"}}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        auth.sign_out();
        EXPECT_EQ(run(c.command, c.args), Result<Json>(std::unexpected(AppError::not_authenticated())));
        auth.sign_in(Role::SuperAdmin, 2);
        EXPECT_EQ(run(c.command, c.args), Result<Json>(std::unexpected(AppError::forbidden())));
        auth.sign_in(Role::Cashier, 3);
        const auto as_cashier = run(c.command, c.args);
        if (c.cashier_allowed) {
            EXPECT_TRUE(as_cashier) << as_cashier.error().debug_string();
        } else {
            EXPECT_EQ(as_cashier, Result<Json>(std::unexpected(AppError::forbidden())));
        }
    }
    for (const auto* table : {"stock_movements", "suppliers", "purchases"})
        EXPECT_EQ(count(table), 0) << table;
    EXPECT_TRUE(audits().empty());
}

// A product is low when its stock is at or below its minimum, and out when its stock is zero or
// less. For example, case c has no movements and minimum 0: its stock 0 is both at the minimum and
// at zero, so it is low and out. Case f sits at 0 with minimum 500, so it is also both.
TEST_F(InventoryCommandsTest, LevelsFlagLowAtTheMinimumAndOutAtZeroOrBelow) {
    struct Case {
        std::string name;
        QuantityMilli min_stock;
        std::vector<QuantityMilli> movements;
        bool low;
        bool out;
    };
    const Case cases[] = {
        {"a at minimum", 2000, {5000, -3000}, true, false},
        {"b one above minimum", 2000, {2001}, false, false},
        {"c none with minimum 0", 0, {}, true, true},
        {"d plenty with minimum 0", 0, {5000}, false, false},
        {"e negative", 1000, {-3000}, true, true},
        {"f zero above a minimum", 500, {1000, -1000}, true, true},
    };
    for (const auto& c : cases) {
        // The names start with a to f, which makes the a case the page's first item below.
        store.add_product(c.name, c.name,
                          {.unit = Unit::kg, .min_stock_milli = c.min_stock, .sku = "S-" + c.name});
        for (const auto quantity : c.movements) store.add_movement(c.name, quantity);
    }
    const auto page = run("inventory_levels", {{"query", Json::object()}});
    ASSERT_TRUE(page) << page.error().debug_string();
    EXPECT_EQ(page->at("total"), 6);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto item = std::ranges::find_if(page->at("items"),
                                               [&](const Json& i) { return i.at("productId") == c.name; });
        ASSERT_NE(item, page->at("items").end());
        EXPECT_EQ(item->at("low"), c.low);
        EXPECT_EQ(item->at("out"), c.out);
    }
    EXPECT_EQ(page->at("items").front().dump(),
              R"({"productId":"a at minimum","name":"a at minimum","sku":"S-a at minimum","unit":"kg",)"
              R"("stockMilli":2000,"minStockMilli":2000,"low":true,"out":false})");
    // Four cases are low: a, c, e and f.
    EXPECT_EQ(run("inventory_low_count", Json::object()), Json(4));
    // onlyLow filters the items, and the total counts only the filtered rows.
    const auto only_low = run("inventory_levels", {{"query", {{"onlyLow", true}}}});
    ASSERT_TRUE(only_low);
    EXPECT_EQ(only_low->at("total"), 4);
    EXPECT_EQ(product_ids(*only_low), (std::vector<std::string>{"a at minimum", "c none with minimum 0",
                                                                "e negative", "f zero above a minimum"}));
}

TEST_F(InventoryCommandsTest, LevelsPagesAreFiftyByDefaultAndTwoHundredAtMost) {
    store.add_product("p0000", "Producto 0000");
    // Adds p0001 through p0209, all tracking stock. With p0000 that makes 210 products.
    store.raw().exec(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 209) "
        "INSERT INTO products (id, name, search_text, unit, price, cost, tax_category_id, track_stock, "
        "min_stock_milli, active, created_at, updated_at) "
        "SELECT printf('p%04d', i), printf('Producto %04d', i), printf('producto %04d', i), 'und', 1, 0, "
        "'tax-0', 1, "
        "0, 1, 1, 1 FROM n");
    struct Case {
        Json query;
        std::size_t items;
    };
    // Limit 0 falls back to 50, and anything above 200 is cut to 200. Offset 150 with limit 500
    // leaves 210 − 150 = 60 items. The largest 64-bit offset gives an empty page rather than an
    // error. The total stays 210 in every case.
    const Case cases[] = {
        {Json::object(), 50},
        {{{"limit", 0}}, 50},
        {{{"limit", 1}}, 1},
        {{{"limit", 200}}, 200},
        {{{"limit", 201}}, 200},
        {{{"limit", 500}}, 200},
        {{{"limit", 500}, {"offset", 150}}, 60},
        {{{"offset", 210}}, 0},
        {{{"offset", 18446744073709551615u}}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query.dump());
        const auto page = run("inventory_levels", {{"query", c.query}});
        ASSERT_TRUE(page) << page.error().debug_string();
        EXPECT_EQ(page->at("items").size(), c.items);
        EXPECT_EQ(page->at("total"), 210);
    }
}

// prepare stops at argument checking. A missing query, a negative or fractional count, a limit
// given as a string, a numeric onlyLow and a query that is an array are each refused before any
// body runs.
TEST_F(InventoryCommandsTest, QueriesThatAreNoCountOrNoRecordAreRefusedBeforeTheBody) {
    for (const Json& args : {Json::object(), Json{{"query", {{"limit", -1}}}},
                             Json{{"query", {{"offset", 1.5}}}}, Json{{"query", {{"limit", "10"}}}},
                             Json{{"query", {{"onlyLow", 1}}}}, Json{{"query", Json::array()}}}) {
        EXPECT_FALSE(prepare("inventory_levels", args)) << args.dump();
    }
    EXPECT_FALSE(prepare("inventory_movements", Json::object()));
    EXPECT_FALSE(prepare("inventory_movements", {{"productId", 5}}));
}

// ---- adjustments ----

class AdjustTest : public testing::InventoryCommandTest {
  protected:
    // p-und starts at 3000 with minimum 1000, while p-kg has no stock yet. The clock is set so
    // every movement's createdAt is predictable.
    void SetUp() override {
        store.add_product("p-und", "Arroz", {.min_stock_milli = 1000});
        store.add_movement("p-und", 3000, StockMovementKind::Purchase);
        store.add_product("p-kg", "Azúcar morena", {.unit = Unit::kg});
        store.add_product("p-untracked", "Bolsa", {.track_stock = false});
        store.add_product("p-inactive", "Aceite", {.active = false});
        store.clock->set(1'700'000'500'000);
    }

    // Wraps the four fields under "args", the shape inventory_adjust expects.
    Result<Json> adjust(std::string product_id, std::string mode, QuantityMilli quantity,
                        std::string reason) {
        return run("inventory_adjust", {{"args",
                                         {{"productId", std::move(product_id)},
                                          {"mode", std::move(mode)},
                                          {"quantityMilli", quantity},
                                          {"reason", std::move(reason)}}}});
    }
};

// Each case carries a later fault as well, so the refusal shows which check comes first. The
// checks run as: mode, product, stock tracking, blank reason, reason length, negative count, no
// change, size, whole units. The mode must match exactly, without trimming or capitals. Blank
// includes tab and no-break space. 121 two-byte "ñ" are refused while 120 "é" pass in the next
// test, so the limit counts characters, not bytes.
TEST_F(AdjustTest, RefusesWithTheFirstFailingCheckInItsOrderAndWritesNothing) {
    struct Case {
        std::string_view name;
        std::string product_id;
        std::string mode;
        QuantityMilli quantity;
        std::string reason;
        std::string refusal;
    };
    // The next test accepts a stock of exactly 999'999'999'000 from zero. Here 3000 +
    // 999'999'999'000 = 1'000'000'002'000 is refused, so the bound sits between those two values.
    const Case cases[] = {
        {"capital mode before a missing product", "nope", "Count", 1000, "",
         "El tipo de ajuste no es válido."},
        {"blank around the mode", "p-und", " delta", 1000, "x", "El tipo de ajuste no es válido."},
        {"missing product before the reason", "nope", "delta", 1000, "", "El producto ya no existe."},
        {"untracked before the reason", "p-untracked", "delta", 1000, "",
         "Este producto no controla inventario. Actívalo en el catálogo primero."},
        {"blank reason before a negative count", "p-und", "count", -1000, " \t\u00a0 ",
         "Escribe el motivo del ajuste."},
        {"reason of 121", "p-und", "delta", 1000, repeat("ñ", 121),
         "El motivo no puede pasar de 120 caracteres."},
        {"negative count", "p-und", "count", -1, "conteo", "La cantidad contada no puede ser negativa."},
        {"count equal to the stock", "p-und", "count", 3000, "conteo",
         "El ajuste no cambia las existencias."},
        {"delta of zero", "p-kg", "delta", 0, "nada", "El ajuste no cambia las existencias."},
        {"new stock too large", "p-und", "delta", 999'999'999'000, "x", "La cantidad es demasiado grande."},
        {"most negative integer", "p-und", "delta", std::numeric_limits<QuantityMilli>::min(), "x",
         "La cantidad es demasiado grande."},
        {"half a unit of und", "p-und", "delta", 1500, "x",
         "Este producto se cuenta por unidad: la cantidad debe ser entera."},
        {"fractional count of und", "p-und", "count", 2500, "x",
         "Este producto se cuenta por unidad: la cantidad debe ser entera."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(adjust(c.product_id, c.mode, c.quantity, c.reason),
                  Result<Json>(std::unexpected(AppError::validation(c.refusal))));
    }
    // Only the purchase from SetUp remains in the ledger.
    EXPECT_EQ(count("stock_movements"), 1);
    EXPECT_TRUE(audits().empty());
}

// The cases run in order on shared stock. A count writes the difference from the current stock: 0
// from 3000 writes -3000, and later 2000 from -5000 writes +7000. The audit shows the movement in
// units, so 2500 milli is +2.5 and 1 milli is +0.001. An inactive product that tracks stock is
// accepted.
TEST_F(AdjustTest, WritesOneAdjustmentAndAnswersTheNewLevelWithItsAudit) {
    struct Case {
        std::string_view name;
        std::string product_id;
        std::string mode;
        QuantityMilli quantity;
        std::string reason;
        QuantityMilli movement;
        QuantityMilli new_stock;
        bool low;
        bool out;
        std::string detail;
    };
    const std::string reason120 = repeat("é", 120);
    const Case cases[] = {
        {"count to zero", "p-und", "count", 0, " Conteo ", -3000, 0, true, true, "Arroz · -3 · Conteo"},
        {"delta below zero", "p-und", "delta", -5000, "Rotura", -5000, -5000, true, true,
         "Arroz · -5 · Rotura"},
        {"count back up", "p-und", "count", 2000, reason120, 7000, 2000, false, false,
         "Arroz · +7 · " + reason120},
        {"kilos and a half", "p-kg", "delta", 2500, "Llegó suelto", 2500, 2500, false, false,
         "Azúcar morena · +2.5 · Llegó suelto"},
        {"one thousandth", "p-kg", "delta", 1, "Balanza", 1, 2501, false, false,
         "Azúcar morena · +0.001 · Balanza"},
        {"inactive product that tracks stock", "p-inactive", "delta", 999'999'999'000, "Inventario inicial",
         999'999'999'000, 999'999'999'000, false, false, "Aceite · +999999999 · Inventario inicial"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto level = adjust(c.product_id, c.mode, c.quantity, c.reason);
        ASSERT_TRUE(level) << level.error().debug_string();
        EXPECT_EQ(level->at("productId"), c.product_id);
        EXPECT_EQ(level->at("stockMilli"), c.new_stock);
        EXPECT_EQ(level->at("low"), c.low);
        EXPECT_EQ(level->at("out"), c.out);
        EXPECT_EQ(store.repository->product_stock(c.product_id), c.new_stock);

        const auto history = run("inventory_movements", {{"productId", c.product_id}});
        ASSERT_TRUE(history);
        // The movement list starts with the newest entry.
        const Json& newest = history->front();
        EXPECT_EQ(newest.at("kind"), "adjustment");
        EXPECT_EQ(newest.at("quantityMilli"), c.movement);
        // The stored reason is the trimmed one, so " Conteo " becomes "Conteo".
        EXPECT_EQ(newest.at("reason"), trim_white_space(c.reason));
        EXPECT_EQ(newest.at("userId"), ADMIN);
        EXPECT_EQ(newest.at("createdAt"), 1'700'000'500'000);
        EXPECT_EQ(audits().back(), "inventory.adjusted product " + c.product_id + " " + c.detail);
    }
    // Exactly one audit entry per adjustment.
    EXPECT_EQ(audits().size(), std::size(cases));
}

// The audit write fails, yet the adjustment is answered as made and stays stored: 3000 + 1000 =
// 4000.
TEST_F(AdjustTest, AFailedAuditLeavesTheMovementStoredAndAnsweredAsMade) {
    store.audit_entries->fail_with(AppError::internal("disco lleno"));
    const auto adjusted = adjust("p-und", "delta", 1000, "x");
    ASSERT_TRUE(adjusted) << adjusted.error().debug_string();
    EXPECT_EQ(store.repository->product_stock("p-und"), 4000);
}

// All four fields are required and the quantity must be an integer. A key repeated in the raw JSON
// text is refused, while an unknown extra key is accepted.
TEST_F(AdjustTest, ArgumentsMustBeWholeAndGivenOnce) {
    const Json complete = {
        {"productId", "p-und"}, {"mode", "delta"}, {"quantityMilli", 1000}, {"reason", "x"}};
    for (const auto* key : {"productId", "mode", "quantityMilli", "reason"}) {
        Json missing = complete;
        missing.erase(key);
        EXPECT_FALSE(prepare("inventory_adjust", {{"args", missing}})) << key;
    }
    EXPECT_FALSE(prepare(
        "inventory_adjust",
        {{"args", {{"productId", "p-und"}, {"mode", "delta"}, {"quantityMilli", 1.5}, {"reason", "x"}}}}));
    EXPECT_FALSE(prepare_text(
        "inventory_adjust",
        R"({"args":{"productId":"p-und","mode":"delta","quantityMilli":1000,"reason":"x","mode":"count"}})"));
    EXPECT_TRUE(prepare_text(
        "inventory_adjust",
        R"({"args":{"productId":"p-und","mode":"delta","quantityMilli":1000,"reason":"x","other":1}})"));
}

// Counts and sales racing on one product: every count must land on the stock as it stood at its own
// insert, whatever sold in between. The counted quantities lie further apart than all the sales together
// can move the stock, so none can equal the stock it meets (such a count is refused, as it should be).
TEST_F(AdjustTest, ParallelCountsAndSalesLeaveEveryCountRespected) {
    // Sales need an open cash session and the sale repository's indexes before they can complete.
    auto cash = std::make_shared<SqliteCashRepository>(store.database, store.ids);
    ASSERT_TRUE(cash->open_cash_session("terminal-1", ADMIN, 0, 1));
    ASSERT_TRUE(SqliteSaleRepository::ensure_indexes(*store.database));
    const SalesState sales = store.sales_through(cash);
    const User seller = *auth.service()->require_permission(Permission::Sell);

    constexpr int THREADS = 8;
    constexpr int ROUNDS = 6;
    // More units than every sale of the test together, and more than the stock before the first count.
    constexpr QuantityMilli COUNT_SPACING = THREADS * ROUNDS + 10;
    std::barrier start(THREADS);
    std::vector<std::thread> threads;
    std::atomic<int> failures = 0;
    for (int t = 0; t < THREADS; ++t) {
        threads.emplace_back([&, t] {
            start.arrive_and_wait();
            for (int round = 0; round < ROUNDS; ++round) {
                // Alternates by thread and round, so exactly half of the 48 operations are counts
                // and half are sales.
                if ((t + round) % 2 == 0) {
                    // Gives distinct multiples of 58000: t = 0, round 0 counts 58000, and t = 7,
                    // round 5 counts 58000 × 48 = 2'784'000.
                    const QuantityMilli counted = 1000 * COUNT_SPACING * (1 + t * ROUNDS + round);
                    const auto level = adjust("p-und", "count", counted, "conteo " + std::to_string(counted));
                    // A count passes only if it answers exactly the quantity it counted.
                    if (!level || level->at("stockMilli") != counted) ++failures;
                } else {
                    SaleCompletionRequest sale;
                    sale.lines = {CartLine{"p-und", 1000}};
                    sale.payments = {PaymentInput{std::nullopt, 1000, PaymentMethod::Cash}};
                    // Each sale is one unit paid with 1000 in cash.
                    if (!complete_sale_request(sales, seller, std::move(sale))) ++failures;
                }
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(failures, 0);

    // Walk the ledger in insert order: after each count the running stock is what was counted.
    auto raw = store.raw();
    // rowid order is insert order. Each row reads kind|quantity|reason.
    const auto rows = raw.column(
        "SELECT kind || '|' || quantity_milli || '|' || COALESCE(reason, '') FROM stock_movements "
        "WHERE product_id = 'p-und' ORDER BY rowid");
    // The SetUp purchase plus the 48 operations.
    ASSERT_EQ(rows.size(), 1u + THREADS * ROUNDS);
    QuantityMilli running = 0;
    int counts = 0;
    for (const auto& row : rows) {
        const auto first = row.find('|');
        const auto second = row.find('|', first + 1);
        // Adds the middle field, the signed quantity, to the running stock.
        running += std::stoll(row.substr(first + 1, second - first - 1));
        if (row.starts_with("adjustment|")) {
            ++counts;
            // The reason carries the counted value, so equality shows the count's difference was
            // taken from the stock at its own insert.
            EXPECT_EQ("conteo " + std::to_string(running), row.substr(second + 1));
        }
    }
    // 48 / 2 = 24 counts.
    EXPECT_EQ(counts, THREADS * ROUNDS / 2);
    // The stock the repository reports equals the sum of the ledger.
    EXPECT_EQ(store.repository->product_stock("p-und"), running);
}

}  // namespace
}  // namespace tarvel
