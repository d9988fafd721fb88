/*
 * Checks validate_and_save_product, which normalizes a ProductDraft, checks its rules in a fixed
 * order against the catalog store and saves it only if all pass. It also checks
 * ensure_default_tax_categories, which creates the default tax categories just once. Each rule
 * case gets a fresh CatalogTestStore holding a live category, a deleted category and an inactive
 * product whose codes are taken. Further tests cover the stored form of a draft, updates, a
 * refused tax, and concurrent first calls.
 */
#include "application/catalog_product_rules.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "application/catalog_tax_categories.hpp"
#include "support/catalog_test_store.hpp"

namespace tarvel {
namespace {

using testing::CatalogTestStore;

std::string repeat(std::string_view piece, int times) {
    std::string text;
    for (int i = 0; i < times; ++i) text += piece;
    return text;
}

// Gives "C1" through "C<count>", all distinct.
std::vector<std::string> numbered_codes(int count) {
    std::vector<std::string> codes;
    for (int i = 1; i <= count; ++i) codes.push_back("C" + std::to_string(i));
    return codes;
}

TEST(ProductRules, check_each_limit_in_order_and_report_only_the_first_broken_rule) {
    struct Case {
        std::string_view name;
        std::function<void(ProductDraft&)> change;
        std::string_view message;  // empty when the product is accepted
    };
    // Limits count characters after trimming: 120 two-byte "é" pass, and a 40-character code
    // inside spaces passes. Paired cases fix the order: name before price, barcode length before
    // barcode characters, barcodes before price, and price before cost.
    const std::vector<Case> cases = {
        {"120 accented characters", [](ProductDraft& d) { d.name = repeat("é", 120); }, ""},
        {"121 characters", [](ProductDraft& d) { d.name = repeat("é", 121); },
         "El nombre no puede pasar de 120 caracteres."},
        {"name of spaces", [](ProductDraft& d) { d.name = " \t\u00a0"; }, "Escribe el nombre del producto."},
        {"empty name before zero price",
         [](ProductDraft& d) {
             d.name = "";
             d.price = 0;
         },
         "Escribe el nombre del producto."},
        {"40-character code", [](ProductDraft& d) { d.sku = " " + repeat("x", 40) + " "; }, ""},
        {"41-character code", [](ProductDraft& d) { d.sku = repeat("x", 41); },
         "El código interno no puede pasar de 40 caracteres."},
        {"48-character barcode", [](ProductDraft& d) { d.barcodes = {repeat("7", 48)}; }, ""},
        {"49 characters with a bad one: length first",
         [](ProductDraft& d) { d.barcodes = {repeat("7", 48) + "Ñ"}; },
         "Un código de barras no puede pasar de 48 caracteres."},
        {"inner space", [](ProductDraft& d) { d.barcodes = {" 12 3 "}; },
         "El código de barras «12 3» solo puede tener letras, números y guiones."},
        {"letter outside ASCII", [](ProductDraft& d) { d.barcodes = {"AÑO"}; },
         "El código de barras «AÑO» solo puede tener letras, números y guiones."},
        {"bad barcode before zero price",
         [](ProductDraft& d) {
             d.barcodes = {"a.b"};
             d.price = 0;
         },
         "El código de barras «a.b» solo puede tener letras, números y guiones."},
        {"twelve codes, two repeated",
         [](ProductDraft& d) {
             // After trimming, "C3" and " C7 " repeat codes already listed, so ten distinct codes
             // remain and the limit holds, while eleven distinct codes break it.
             d.barcodes = numbered_codes(10);
             d.barcodes.push_back("C3");
             d.barcodes.push_back(" C7 ");
         },
         ""},
        {"eleven distinct codes", [](ProductDraft& d) { d.barcodes = numbered_codes(11); },
         "Un producto puede tener hasta 10 códigos de barras."},
        {"zero price", [](ProductDraft& d) { d.price = 0; }, "El precio debe ser mayor que cero."},
        {"negative price", [](ProductDraft& d) { d.price = -1; }, "El precio no es válido."},
        {"price of a thousand million", [](ProductDraft& d) { d.price = 1'000'000'000; },
         "El precio no es válido."},
        {"largest price", [](ProductDraft& d) { d.price = 999'999'999; }, ""},
        {"zero price before bad cost",
         [](ProductDraft& d) {
             d.price = 0;
             d.cost = -1;
         },
         "El precio debe ser mayor que cero."},
        {"zero cost", [](ProductDraft& d) { d.cost = 0; }, ""},
        {"negative cost", [](ProductDraft& d) { d.cost = -1; }, "El costo no es válido."},
        {"cost of a thousand million", [](ProductDraft& d) { d.cost = 1'000'000'000; },
         "El costo no es válido."},
        {"largest minimum stock",
         [](ProductDraft& d) {
             d.track_stock = true;
             // 999,999,999,000 thousandths is 999,999,999 units, the largest accepted, and one
             // thousandth more is refused even by weight.
             d.min_stock_milli = 999'999'999'000;
         },
         ""},
        {"minimum stock past the largest",
         [](ProductDraft& d) {
             d.unit = Unit::kg;
             d.min_stock_milli = 999'999'999'001;
         },
         "El stock mínimo no es válido."},
        {"negative minimum stock", [](ProductDraft& d) { d.min_stock_milli = -1000; },
         "El stock mínimo no es válido."},
        {"fractional minimum by unit, stock untracked", [](ProductDraft& d) { d.min_stock_milli = 1500; },
         "Un producto que se vende por unidad solo admite stock mínimo entero."},
        {"fractional minimum by weight",
         [](ProductDraft& d) {
             // A minimum of 1500 thousandths is a fraction of a unit: it is refused for the
             // draft's default unit even with stock untracked, but accepted by kilogram.
             d.unit = Unit::kg;
             d.min_stock_milli = 1500;
         },
         ""},
        {"tax of spaces", [](ProductDraft& d) { d.tax_category_id = "  "; },
         "Elige el impuesto del producto."},
        {"real tax id with a leading space",
         [](ProductDraft& d) { d.tax_category_id = " " + d.tax_category_id; },
         "El impuesto elegido no existe."},
        {"unknown product id", [](ProductDraft& d) { d.id = "no-such-product"; },
         "El producto ya no existe."},
        {"unknown product id before unknown tax",
         [](ProductDraft& d) {
             // Tax ids are looked up without trimming, so a real id behind a space is unknown, and
             // an unknown product id is reported before an unknown tax.
             d.id = "no-such-product";
             d.tax_category_id = "x";
         },
         "El producto ya no existe."},
        {"empty category id", [](ProductDraft& d) { d.category_id = ""; }, "La categoría elegida no existe."},
        {"unknown category id", [](ProductDraft& d) { d.category_id = "no-such-category"; },
         "La categoría elegida no existe."},
        {"deleted category", [](ProductDraft& d) { d.category_id = "cat-deleted"; },
         "La categoría elegida no existe."},
        {"live category", [](ProductDraft& d) { d.category_id = "cat-live"; }, ""},
        {"internal code of an inactive product", [](ProductDraft& d) { d.sku = "OLD-1"; },
         "El código interno «OLD-1» ya lo usa «Viejo»."},
        {"barcode of an inactive product",
         [](ProductDraft& d) {
             // The codes of an inactive product still count as taken, and the message names that
             // product.
             d.barcodes = {"NEW", "OLD-CODE"};
         },
         "El código de barras «OLD-CODE» ya lo tiene «Viejo»."},
        {"taken code before taken barcode",
         [](ProductDraft& d) {
             // An empty category id is refused like an unknown or deleted one, and an
             // internal-code clash is reported before a barcode clash.
             d.sku = "OLD-1";
             d.barcodes = {"OLD-CODE"};
         },
         "El código interno «OLD-1» ya lo usa «Viejo»."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CatalogTestStore store;
        ASSERT_TRUE(store.repository->save_category({"cat-live", "Viva"}, 1));
        ASSERT_TRUE(store.repository->save_category({"cat-deleted", "Borrada"}, 1));
        ASSERT_TRUE(store.repository->delete_category("cat-deleted", 2));
        // The inactive product holds OLD-1 and OLD-CODE, which the clash cases reuse.
        auto old = store.draft("Viejo", {"OLD-CODE"});
        old.sku = "OLD-1";
        old.active = false;
        store.add(old);
        // Counting rows before the attempt lets each refused case show that no row was added.
        const auto rows_before = store.raw().value("SELECT count(*) FROM products");

        ProductDraft draft = store.draft("Arroz");
        c.change(draft);
        const auto saved = validate_and_save_product(*store.state, draft);
        if (c.message.empty()) {
            EXPECT_TRUE(saved) << saved.error().debug_string();
        } else {
            ASSERT_FALSE(saved);
            EXPECT_EQ(saved.error(), AppError::validation(std::string(c.message)));
            EXPECT_EQ(store.raw().value("SELECT count(*) FROM products"), rows_before) << "nothing is stored";
        }
    }
}

TEST(ProductRules, store_the_normalised_draft) {
    CatalogTestStore store;
    // Barcodes are trimmed, empty ones dropped, and repeats after trimming removed in first-seen
    // order. "abc" and "ABC" both stay because matching keeps case.
    ProductDraft draft = store.draft("  Leche entera \n", {" 123 ", "123", "", "abc", "ABC"});
    // A blank id and a blank code count as absent, so the product is created with a new id and no
    // internal code.
    draft.id = "   ";
    draft.sku = "   ";
    draft.track_stock = false;
    // With stock untracked, the minimum is stored as 0.
    draft.min_stock_milli = 5000;
    const auto saved = validate_and_save_product(*store.state, draft);
    ASSERT_TRUE(saved) << saved.error().debug_string();
    EXPECT_TRUE(saved->created);
    const Product& product = saved->product;
    EXPECT_NE(product.id, "   ");
    EXPECT_EQ(product.name, "Leche entera");
    EXPECT_EQ(product.sku, std::nullopt);
    EXPECT_EQ(product.barcodes, (std::vector<std::string>{"123", "abc", "ABC"}));
    EXPECT_EQ(product.min_stock_milli, 0);
    EXPECT_EQ(store.repository->get_product(product.id).value(), product);
}

TEST(ProductRules, an_update_keeps_its_own_codes_and_is_not_a_creation) {
    CatalogTestStore store;
    ProductDraft draft = store.draft("Leche", {"123"});
    draft.sku = " LE-1 ";
    const Product first = store.add(draft);
    // Reusing the saved id makes this an update: the product's own codes do not clash with it, and
    // no second row appears.
    draft.id = first.id;
    draft.name = "Leche deslactosada";
    draft.active = false;
    store.clock->advance(10);
    const auto saved = validate_and_save_product(*store.state, draft);
    ASSERT_TRUE(saved) << saved.error().debug_string();
    EXPECT_FALSE(saved->created);
    EXPECT_EQ(saved->product.id, first.id);
    EXPECT_EQ(saved->product.sku, "LE-1");
    EXPECT_FALSE(saved->product.active);
    EXPECT_EQ(store.raw().value("SELECT count(*) FROM products"), "1");
}

TEST(ProductRules, create_the_default_tax_categories_that_stay_when_the_tax_is_then_refused) {
    CatalogTestStore store;
    ProductDraft draft;
    draft.name = "Arroz";
    draft.price = 1000;
    // This tax id is not one of the defaults, so the save is refused, yet the four defaults it
    // created first remain.
    draft.tax_category_id = "not-a-default";
    const auto saved = validate_and_save_product(*store.state, draft);
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error(), AppError::validation("El impuesto elegido no existe."));
    EXPECT_EQ(store.raw().value("SELECT count(*) FROM tax_categories"), "4");
}

TEST(DefaultTaxCategories, are_created_once_in_rate_order_with_one_time) {
    CatalogTestStore store;
    const auto first = ensure_default_tax_categories(*store.repository, *store.clock, *store.ids);
    ASSERT_TRUE(first) << first.error().debug_string();
    std::vector<std::pair<std::string, BasisPoints>> listed;
    // Rates are in basis points, so 500 is 5 %, and the list comes back ordered by rate.
    for (const auto& tax : *first) listed.emplace_back(tax.name, tax.rate_bp);
    EXPECT_EQ(listed,
              (std::vector<std::pair<std::string, BasisPoints>>{
                  {"Sin impuesto", 0}, {"IVA 5 %", 500}, {"Impoconsumo 8 %", 800}, {"IVA 19 %", 1900}}));
    auto raw = store.raw();
    // DISTINCT over the joined times yields one value, so each category was stamped with the same
    // clock reading for both fields.
    EXPECT_EQ(raw.column("SELECT DISTINCT created_at || ':' || updated_at FROM tax_categories"),
              std::vector<std::string>{std::to_string(store.clock->now_ms()) + ":" +
                                       std::to_string(store.clock->now_ms())});

    // A second call after the clock moves returns the same list and adds no rows.
    store.clock->advance(1000);
    EXPECT_EQ(ensure_default_tax_categories(*store.repository, *store.clock, *store.ids), first);
    EXPECT_EQ(raw.value("SELECT count(*) FROM tax_categories"), "4");
}

TEST(DefaultTaxCategories, parallel_first_calls_create_exactly_four) {
    CatalogTestStore store;
    constexpr int callers = 8;
    // Each slot is written only by its own thread.
    std::vector<Result<std::vector<TaxCategory>>> answers(callers, std::vector<TaxCategory>{});
    {
        // jthreads join when this block ends, so every call has finished before the checks.
        std::vector<std::jthread> threads;
        for (int i = 0; i < callers; ++i) {
            threads.emplace_back([&, i] {
                answers[static_cast<std::size_t>(i)] =
                    ensure_default_tax_categories(*store.repository, *store.clock, *store.ids);
            });
        }
    }
    EXPECT_EQ(store.raw().value("SELECT count(*) FROM tax_categories"), "4");
    for (const auto& answer : answers) {
        ASSERT_TRUE(answer) << answer.error().debug_string();
        // All eight callers get the same list, whichever of them created it.
        EXPECT_EQ(*answer, answers.front().value());
    }
}

}  // namespace
}  // namespace tarvel
