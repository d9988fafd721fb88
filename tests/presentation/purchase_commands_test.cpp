/*
 * Tests the purchase commands purchase_record, purchase_list and purchase_get through the
 * InventoryCommandTest fixture, using its store, clock, audit entries and its run, prepare, count
 * and audits helpers. Setup adds four products that differ in unit, stock tracking and active
 * flag, all costing 10, plus an active and an inactive supplier, and fixes the clock. Tests check
 * the order in which validation refuses a request while writing nothing. They also check the
 * stored lines, movements, costs and audit text of a recorded purchase, the accepted bounds, the
 * array form of requests, listing, exact-id lookup, and a failed audit.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/inventory_command_test.hpp"
#include "support/repeat_text.hpp"

namespace tarvel {
namespace {

using testing::repeat;

// Builds one line in keyed form; quantities are in thousandths, so 1000 is one unit or one kg.
Json line(std::string product_id, QuantityMilli quantity, Money unit_cost) {
    return {{"productId", std::move(product_id)}, {"quantityMilli", quantity}, {"unitCost", unit_cost}};
}

// Repeats one line `count` times, for the cases around the 200-line limit.
Json lines_of(std::size_t count, const Json& each) {
    return Json(std::vector<Json>(count, each));
}

class PurchaseCommandsTest : public testing::InventoryCommandTest {
  protected:
    // Every product starts at cost 10, so any cost a purchase writes shows up in costs().
    void SetUp() override {
        store.add_product("p-und", "Arroz", {.cost = 10});
        store.add_product("p-kg", "Café", {.unit = Unit::kg, .cost = 10});
        store.add_product("p-untracked", "Bolsa", {.track_stock = false, .cost = 10});
        store.add_product("p-inactive", "Aceite", {.active = false, .cost = 10});
        ASSERT_TRUE(store.repository->save_supplier(
            Supplier{"s-on", "Andina", std::nullopt, std::nullopt, std::nullopt, true}, 1));
        ASSERT_TRUE(store.repository->save_supplier(
            Supplier{"s-off", "Cerrada", std::nullopt, std::nullopt, std::nullopt, false}, 1));
        store.clock->set(1'700'000'900'000);
    }

    // Wraps the request under the "request" argument that purchase_record reads.
    Result<Json> record(Json request) { return run("purchase_record", {{"request", std::move(request)}}); }

    // Renders every product as id=cost, sorted by id, so one string comparison checks all costs.
    std::string costs() {
        std::string text;
        for (const auto& row : store.raw().column("SELECT id || '=' || cost FROM products ORDER BY id"))
            text += row + " ";
        return text;
    }
};

TEST_F(PurchaseCommandsTest, RecordRefusesWithTheFirstFaultInItsOrderAndWritesNothing) {
    const Json good = line("p-und", 1000, 100);
    // The faulty last line of 201 still yields the quantity error rather than the line limit, so
    // each line is checked before the count.
    Json valid_201 = lines_of(201, good);
    Json last_bad_201 = valid_201;
    last_bad_201.back() = line("p-und", 0, 100);
    struct Case {
        std::string_view name;
        Json request;
        std::string refusal;
    };
    // The cases fix the order: supplier, then each line in turn, then emptiness and count, then
    // reference, then notes, then total. Value: 1.001 kg at 999,999,999 exceeds 999,999,999.
    // Total: 999,999,999 + 1 is a billion. The supplier id is not trimmed, so " s-on" is unknown.
    const Case cases[] = {
        {"unknown supplier before a bad line",
         {{"supplierId", "nope"}, {"lines", {line("nope", 0, -1)}}},
         "El proveedor ya no existe."},
        {"supplier id with a blank in front",
         {{"supplierId", " s-on"}, {"lines", {good}}},
         "El proveedor ya no existe."},
        {"inactive supplier",
         {{"supplierId", "s-off"}, {"lines", {good}}},
         "El proveedor «Cerrada» está desactivado."},
        {"missing product", {{"lines", {line("nope", 1000, 1)}}}, "Un producto de la compra ya no existe."},
        {"zero quantity", {{"lines", {line("p-und", 0, 1)}}}, "La cantidad de «Arroz» no es válida."},
        {"negative quantity", {{"lines", {line("p-kg", -1, 1)}}}, "La cantidad de «Café» no es válida."},
        {"quantity too large",
         {{"lines", {line("p-kg", 999'999'999'001, 0)}}},
         "La cantidad de «Café» no es válida."},
        {"half a unit",
         {{"lines", {line("p-und", 1500, 1)}}},
         "«Arroz» se compra por unidad: la cantidad debe ser entera."},
        {"negative cost", {{"lines", {line("p-und", 1000, -1)}}}, "El costo de «Arroz» no es válido."},
        {"cost too large",
         {{"lines", {line("p-und", 1000, 1'000'000'000)}}},
         "El costo de «Arroz» no es válido."},
        {"line value too large",
         {{"lines", {line("p-kg", 1001, 999'999'999)}}},
         "El valor de «Café» es demasiado grande."},
        {"first line's fault first",
         {{"lines", {line("p-kg", 1000, -1), line("p-und", 0, 1)}}},
         "El costo de «Café» no es válido."},
        {"no lines",
         {{"lines", Json::array()}, {"reference", repeat("x", 61)}},
         "Agrega al menos un producto a la compra."},
        {"201 lines", {{"lines", valid_201}}, "Una compra admite hasta 200 líneas."},
        {"201 lines, the last faulty", {{"lines", last_bad_201}}, "La cantidad de «Arroz» no es válida."},
        {"reference of 61 before notes",
         {{"lines", {good}}, {"reference", repeat("é", 61)}, {"notes", repeat("x", 301)}},
         "La referencia no puede pasar de 60 caracteres."},
        {"notes of 301 before the total",
         {{"lines", {line("p-kg", 1000, 999'999'999), line("p-kg", 1000, 1)}}, {"notes", repeat("ñ", 301)}},
         "Las notas no pueden pasar de 300 caracteres."},
        {"total of a billion",
         {{"lines", {line("p-kg", 1000, 999'999'999), line("p-kg", 1000, 1)}}},
         "El total de la compra es demasiado grande."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(record(c.request), Result<Json>(std::unexpected(AppError::validation(c.refusal))));
    }
    // After every refusal no purchase, line or movement exists, costs are still 10 and no audit
    // was written.
    for (const auto* table : {"purchases", "purchase_lines", "stock_movements"})
        EXPECT_EQ(count(table), 0) << table;
    EXPECT_EQ(costs(), "p-inactive=10 p-kg=10 p-und=10 p-untracked=10 ");
    EXPECT_TRUE(audits().empty());
}

TEST_F(PurchaseCommandsTest, RecordStoresLinesMovementsAndCostsAndAnswersThePurchase) {
    const auto purchase =
        record({{"supplierId", "s-on"},
                {"reference", "  F-001  "},
                {"notes", " "},
                {"lines",
                 {line("p-kg", 500, 3), line("p-kg", 499, 1), line("p-untracked", 2000, 250),
                  line("p-inactive", 1000, 0), line("p-und", 3000, 999)}}});
    ASSERT_TRUE(purchase) << purchase.error().debug_string();
    const std::string id = purchase->at("id");
    // Line totals are rounded to whole amounts: 0.5 kg at 3 gives 1.5, shown as 2, and 0.499 kg at
    // 1 gives 0. The total is 2 + 0 + 500 + 0 + 2997 = 3499. The reference is trimmed, blank notes
    // become null, and an inactive product is accepted.
    EXPECT_EQ(
        purchase->dump(),
        R"({"id":")" + id +
            R"(","supplierId":"s-on","supplierName":"Andina","reference":"F-001","notes":null,)"
            R"("userId":1,"createdAt":1700000900000,"lines":[)"
            R"({"lineNo":1,"productId":"p-kg","name":"Café","unit":"kg","quantityMilli":500,"unitCost":3,"total":2},)"
            R"({"lineNo":2,"productId":"p-kg","name":"Café","unit":"kg","quantityMilli":499,"unitCost":1,"total":0},)"
            R"({"lineNo":3,"productId":"p-untracked","name":"Bolsa","unit":"und","quantityMilli":2000,"unitCost":250,)"
            R"("total":500},)"
            R"({"lineNo":4,"productId":"p-inactive","name":"Aceite","unit":"und","quantityMilli":1000,"unitCost":0,)"
            R"("total":0},)"
            R"({"lineNo":5,"productId":"p-und","name":"Arroz","unit":"und","quantityMilli":3000,"unitCost":999,)"
            R"("total":2997}],"total":3499})");
    // The same product twice gives two movements and the last line's cost; an untracked one only a cost.
    EXPECT_EQ(
        store.raw().column("SELECT product_id || ' ' || quantity_milli FROM stock_movements ORDER BY rowid"),
        (std::vector<std::string>{"p-kg 500", "p-kg 499", "p-inactive 1000", "p-und 3000"}));
    // p-kg takes 1, its last line's cost, and the untracked product still gets its cost.
    EXPECT_EQ(costs(), "p-inactive=0 p-kg=1 p-und=999 p-untracked=250 ");
    EXPECT_EQ(audits(),
              (std::vector<std::string>{"purchase.recorded purchase " + id + " $3.499 · 5 líneas · Andina"}));
    // Reading the purchase back must give exactly the answer recording it gave.
    EXPECT_EQ(run("purchase_get", {{"id", id}}), Result<Json>(*purchase));
}

TEST_F(PurchaseCommandsTest, RecordAcceptsTheBoundsAndTexts) {
    struct Case {
        std::string_view name;
        Json request;
        Money total;
        std::string detail;
    };
    const std::string reference60 = repeat("é", 60);
    // A blank or null supplier counts as none. The exact maximum is 999,999,998 plus 0.001 kg at
    // 1000, which adds 1. Length counts characters: 60 "é" pass although they take 120 bytes, and
    // the surrounding blanks are trimmed first.
    const Case cases[] = {
        {"200 lines", {{"lines", lines_of(200, line("p-und", 1000, 1))}}, 200, "$200 · 200 líneas"},
        {"one line at the largest value",
         {{"supplierId", " "}, {"lines", {line("p-kg", 1000, 999'999'999)}}},
         999'999'999,
         "$999.999.999 · 1 líneas"},
        {"a total of exactly the largest amount",
         {{"supplierId", nullptr}, {"lines", {line("p-kg", 1000, 999'999'998), line("p-kg", 1, 1000)}}},
         999'999'999,
         "$999.999.999 · 2 líneas"},
        {"largest quantity", {{"lines", {line("p-kg", 999'999'999'000, 0)}}}, 0, "$0 · 1 líneas"},
        {"longest reference and notes",
         {{"lines", {line("p-und", 2000, 5)}},
          {"reference", " " + reference60 + " "},
          {"notes", repeat("ñ", 300)}},
         10,
         "$10 · 1 líneas"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto purchase = record(c.request);
        ASSERT_TRUE(purchase) << purchase.error().debug_string();
        EXPECT_EQ(purchase->at("total"), c.total);
        EXPECT_EQ(purchase->at("supplierId"), nullptr);
        EXPECT_EQ(purchase->at("supplierName"), nullptr);
        EXPECT_EQ(audits().back(),
                  "purchase.recorded purchase " + purchase->at("id").get<std::string>() + " " + c.detail);
    }
    // Only the last case set a reference, and it is stored trimmed to the 60 characters.
    EXPECT_EQ(store.raw().column("SELECT reference FROM purchases WHERE reference IS NOT NULL"),
              std::vector<std::string>{reference60});
}

TEST_F(PurchaseCommandsTest, RequestsMayComeAsArraysInKeyOrder) {
    // In array form the positions are supplierId, reference, notes and lines, and a line may
    // itself be [productId, quantityMilli, unitCost]. Total: 2 × 7 + 0.5 × 4 = 16.
    const auto as_array = record(Json::array(
        {"s-on", "F-9", nullptr, Json::array({Json::array({"p-und", 2000, 7}), line("p-kg", 500, 4)})}));
    ASSERT_TRUE(as_array) << as_array.error().debug_string();
    EXPECT_EQ(as_array->at("supplierName"), "Andina");
    EXPECT_EQ(as_array->at("reference"), "F-9");
    EXPECT_EQ(as_array->at("lines").size(), 2u);
    EXPECT_EQ(as_array->at("total"), 16);

    // Each of these is refused at preparation: no lines element, a line without its cost, a fifth
    // element, no lines key, a cost given as text, or a keyed line without unitCost.
    for (const Json& request :
         {Json::array({"s-on", "F-9", nullptr}),
          Json::array({nullptr, nullptr, nullptr, Json::array({Json::array({"p-und", 1000})})}),
          Json::array({nullptr, nullptr, nullptr, Json::array(), 5}), Json{{"supplierId", "s-on"}},
          Json{{"lines", {{{"productId", "p-und"}, {"quantityMilli", 1000}, {"unitCost", "7"}}}}},
          Json{{"lines", {{{"productId", "p-und"}, {"quantityMilli", 1000}}}}}}) {
        EXPECT_FALSE(prepare("purchase_record", {{"request", request}})) << request.dump();
    }
    // Duplicate keys in the raw text are refused at preparation as well.
    EXPECT_FALSE(prepare_text("purchase_record", R"({"request":{"lines":[],"notes":"a","notes":"b"}})"));
    EXPECT_FALSE(prepare_text(
        "purchase_record",
        R"({"request":{"lines":[{"productId":"p-und","quantityMilli":1,"unitCost":1,"unitCost":2}]}})"));
    // Only the first, well-formed request was recorded.
    EXPECT_EQ(count("purchases"), 1);
}

TEST_F(PurchaseCommandsTest, ListShowsTheNewestHundredWithTheirLineCounts) {
    // Purchases are 1 ms apart; line counts cycle 1, 2, 3 and even i has the supplier. The newest,
    // i = 100, is at ...101 with 2 lines and Andina. i = 99 has 1 line and no supplier. i = 0, at
    // ...001, falls outside the hundred.
    for (int i = 0; i < 101; ++i) {
        store.clock->advance(1);
        Json request = {{"lines", lines_of(1 + i % 3, line("p-und", 1000, 1))}};
        if (i % 2 == 0) request["supplierId"] = "s-on";
        ASSERT_TRUE(record(request));
    }
    const auto list = run("purchase_list", Json::object());
    ASSERT_TRUE(list) << list.error().debug_string();
    ASSERT_EQ(list->size(), 100u);
    const Json& newest = list->front();
    EXPECT_EQ(newest.at("createdAt"), 1'700'000'900'101);
    EXPECT_EQ(newest.at("lineCount"), 2);
    EXPECT_EQ(newest.at("supplierName"), "Andina");
    EXPECT_EQ((*list)[1].at("supplierName"), nullptr);
    EXPECT_EQ((*list)[1].at("lineCount"), 1);
    EXPECT_EQ(list->back().at("createdAt"), 1'700'000'900'002);
    EXPECT_EQ(newest.dump(),
              R"({"id":")" + newest.at("id").get<std::string>() +
                  R"(","supplierName":"Andina","reference":null,"createdAt":1700000900101,"total":2,)"
                  R"("lineCount":2})");
}

TEST_F(PurchaseCommandsTest, GetNeedsTheExactIdOfAStoredPurchase) {
    const auto purchase = record({{"lines", {line("p-und", 1000, 1)}}});
    ASSERT_TRUE(purchase);
    const std::string id = purchase->at("id");
    // The id is matched exactly; an id with a blank before or after is not trimmed to match.
    for (const std::string& asked : {std::string("nope"), id + " ", " " + id}) {
        EXPECT_EQ(run("purchase_get", {{"id", asked}}),
                  Result<Json>(std::unexpected(AppError::validation("La compra ya no existe."))))
            << asked;
    }
}

// The audit writer fails, yet the purchase is answered, stored and its 1000 thousandths added to
// stock.
TEST_F(PurchaseCommandsTest, AFailedAuditLeavesThePurchaseStoredAndAnsweredAsMade) {
    store.audit_entries->fail_with(AppError::internal("disco lleno"));
    const auto recorded = record({{"lines", {line("p-und", 1000, 5)}}});
    ASSERT_TRUE(recorded) << recorded.error().debug_string();
    EXPECT_EQ(recorded->at("lines").size(), 1u);
    EXPECT_EQ(count("purchases"), 1);
    EXPECT_EQ(store.repository->product_stock("p-und"), 1000);
}

}  // namespace
}  // namespace tarvel
