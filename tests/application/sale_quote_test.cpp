/*
 * Tests quote_sale, which prices a cart against the catalog and the business tax switch and
 * returns per-line prices and sale totals or a validation error. The fixture fills a
 * CatalogTestStore with products of chosen prices, units and tax rates, and puts a fake business
 * repository behind a SalesState. One table-driven test traces rounding, included tax, the 10 %
 * discount limit for cashiers, cart and total limits, and the order in which refusals win. Further
 * tests check the fields of each priced line, untaxed selling when taxes are off, and that a
 * repository error wins over validation.
 */
#include "application/sale_quote.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "fakes/fake_business_repository.hpp"
#include "support/catalog_test_store.hpp"

namespace tarvel {
namespace {

using testing::CatalogTestStore;

// Groups the four sale amounts so that each case states them as one expected value.
struct Totals {
    Money gross, discount_total, tax_total, total;
    bool operator==(const Totals&) const = default;
};

// By default a line is one unit (1000 thousandths) with a zero amount discount.
CartLine line(std::string product_id, QuantityMilli quantity = 1000, DiscountKind kind = DiscountKind::amount,
              std::int64_t value = 0) {
    return CartLine{std::move(product_id), quantity, kind, value};
}

// Copies one cart line count times, to build carts of a given length.
std::vector<CartLine> repeated(const CartLine& cart_line, std::size_t count) {
    return std::vector<CartLine>(count, cart_line);
}

class SaleQuoteTest : public ::testing::Test {
  protected:
    // Taxes start on; prices include tax, rates are in basis points (1900 is 19 %), and each
    // product's cost is half its price.
    SaleQuoteTest() {
        set_taxes(true);
        add("arroz", "Arroz", 11900, Unit::und, 1900);
        add("queso", "Queso", 3, Unit::kg, 0);
        add("pan", "Pan", 15, Unit::und, 1900);
        add("cien", "Cien", 100, Unit::und, 0);
        // Two caro reach exactly a billion, while caro plus casi stays one below it.
        add("caro", "Caro", 500'000'000, Unit::und, 0);
        add("casi", "Casi", 499'999'999, Unit::und, 0);
        add("viejo", "Viejo", 10, Unit::und, 0, /*active=*/false);
        add("licor", "Licor", 1080, Unit::und, 800);
        // Soft-deletes a tax category; the cases expect Licor's tax to count as gone while taxes
        // are on, and Licor to sell untaxed when they are off.
        store.raw().exec("UPDATE tax_categories SET deleted_at = 5 WHERE id = 'tax-800'");
    }

    void set_taxes(bool on) {
        business->set_business(Business{.id = "biz-1", .name = "Tienda", .tax_enabled = on});
    }

    // Saves through the catalog repository; a failed save is reported as a test failure without
    // stopping the constructor.
    void add(std::string id, std::string name, Money price, Unit unit, BasisPoints rate, bool active = true) {
        Product product;
        product.id = std::move(id);
        product.name = std::move(name);
        product.sku = "SKU-" + product.id;
        product.unit = unit;
        product.price = price;
        product.cost = price / 2;
        product.tax_category_id = store.tax_id(rate);
        product.active = active;
        const auto saved = store.repository->save_product(product, 1);
        if (!saved) ADD_FAILURE() << saved.error().debug_string();
    }

    Result<SaleQuote> quote(const std::vector<CartLine>& lines,
                            MayApplyLargeDiscount may = MayApplyLargeDiscount::No) {
        return quote_sale(state, may, lines);
    }

    CatalogTestStore store;
    std::shared_ptr<FakeBusinessRepository> business = std::make_shared<FakeBusinessRepository>();
    SalesState state{.terminal_id = "terminal-1", .catalog = store.repository, .businesses = business};
};

TEST_F(SaleQuoteTest, prices_discounts_included_tax_and_each_limit) {
    // A cashier may discount up to 10 % of the sale's gross, rounded half away from zero: for
    // pan's 15 the limit is 1.5 → 2, so an amount of 3 needs an admin; two cien lines give 200, so
    // 20 passes and 21 is refused.
    constexpr auto cashier = MayApplyLargeDiscount::No;
    constexpr auto admin = MayApplyLargeDiscount::Yes;
    struct Case {
        std::string_view name;
        std::vector<CartLine> lines;
        MayApplyLargeDiscount may;
        std::optional<Totals> totals;  // none when refused with `message`
        std::string_view message;
    };
    // The inactive product sits third in a cart that is also one line too long, so the expected
    // message shows that products are loaded before the line count is checked.
    std::vector<CartLine> long_cart_with_inactive_third = repeated(line("cien"), 201);
    long_cart_with_inactive_third[2] = line("viejo");
    // Included tax is taken out of the total: arroz at 11900 and 19 % has base 11900 × 10000 /
    // 11900 = 10000 and tax 1900; queso at 3 per kg × 1.5 is 4.5 → 5; pan's 10 % discount is 1.5 →
    // 2, leaving 13, whose tax rounds to 2.
    const std::vector<Case> cases = {
        {"tax is included in the price", {line("arroz")}, cashier, Totals{11900, 0, 1900, 11900}, ""},
        {"gross rounds halves away from zero", {line("queso", 1500)}, cashier, Totals{5, 0, 0, 5}, ""},
        {"percent discount rounds and stays within 10 percent",
         {line("pan", 1000, DiscountKind::percent, 1000)},
         cashier,
         Totals{15, 2, 2, 13},
         ""},
        {"an amount above the rounded threshold needs an admin",
         {line("pan", 1000, DiscountKind::amount, 3)},
         cashier,
         std::nullopt,
         "El descuento pasa del 10 % de la venta: pide a un administrador que la haga."},
        {"an admin may discount more",
         {line("pan", 1000, DiscountKind::amount, 3)},
         admin,
         Totals{15, 3, 2, 12},
         ""},
        {"the threshold looks at the sale, not the line",
         {line("cien", 1000, DiscountKind::amount, 20), line("cien")},
         cashier,
         Totals{200, 20, 0, 180},
         ""},
        {"one unit above the sale threshold",
         {line("cien", 1000, DiscountKind::amount, 21), line("cien")},
         cashier,
         std::nullopt,
         "El descuento pasa del 10 % de la venta: pide a un administrador que la haga."},
        {"an admin may give the whole line away",
         {line("arroz", 1000, DiscountKind::percent, 10000)},
         admin,
         Totals{11900, 11900, 0, 0},
         ""},
        {"empty cart", {}, cashier, std::nullopt, "Agrega al menos un producto."},
        {"200 lines pass", repeated(line("cien"), 200), cashier, Totals{20000, 0, 0, 20000}, ""},
        {"201 lines", repeated(line("cien"), 201), cashier, std::nullopt,
         "Una venta admite hasta 200 líneas."},
        {"lines are loaded before they are counted", long_cart_with_inactive_third, cashier, std::nullopt,
         "«Viejo» está desactivado."},
        {"unknown product",
         {line("cien"), line("no-such")},
         cashier,
         std::nullopt,
         "Un producto del carrito ya no existe."},
        {"deleted tax category with taxes on",
         {line("licor")},
         cashier,
         std::nullopt,
         "El impuesto de «Licor» ya no existe."},
        {"total of a billion",
         {line("caro"), line("caro")},
         admin,
         std::nullopt,
         "El total de la venta es demasiado grande."},
        {"total just below a billion",
         {line("caro"), line("casi")},
         cashier,
         Totals{999'999'999, 0, 0, 999'999'999},
         ""},
        {"whole units of und",
         {line("pan", 1500)},
         cashier,
         std::nullopt,
         "«Pan» se vende por unidad: la cantidad debe ser entera."},
        {"percent above 100",
         {line("pan", 1000, DiscountKind::percent, 10001)},
         admin,
         std::nullopt,
         "El descuento debe estar entre 0 % y 100 %."},
        {"negative amount",
         {line("pan", 1000, DiscountKind::amount, -1)},
         admin,
         std::nullopt,
         "El descuento no puede ser negativo."},
        {"the first bad line decides",
         {line("pan", 0), line("no-such")},
         cashier,
         std::nullopt,
         "Un producto del carrito ya no existe."},
    };
    // Refused cases must give a validation error with exactly the expected message; accepted ones
    // must match all four totals and keep one priced line per cart line.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto quoted = quote(c.lines, c.may);
        if (!c.totals) {
            ASSERT_FALSE(quoted);
            EXPECT_EQ(quoted.error(), AppError::validation(std::string(c.message)));
            continue;
        }
        ASSERT_TRUE(quoted) << quoted.error().debug_string();
        EXPECT_EQ((Totals{quoted->gross, quoted->discount_total, quoted->tax_total, quoted->total}),
                  *c.totals);
        EXPECT_EQ(quoted->lines.size(), c.lines.size());
    }
}

TEST_F(SaleQuoteTest, lines_carry_the_product_as_read_numbered_in_cart_order) {
    // The same product twice yields two separate lines, numbered from 1 in cart order.
    const auto quoted = quote({line("arroz"), line("arroz", 2000)});
    ASSERT_TRUE(quoted) << quoted.error().debug_string();
    ASSERT_EQ(quoted->lines.size(), 2u);
    // unit_cost 5950 is the half-price cost set by add, and tax_base plus tax_amount equals the
    // line total.
    EXPECT_EQ(quoted->lines[0], (PricedLine{.line_no = 1,
                                            .product_id = "arroz",
                                            .sku = "SKU-arroz",
                                            .name = "Arroz",
                                            .unit = Unit::und,
                                            .quantity_milli = 1000,
                                            .unit_price = 11900,
                                            .unit_cost = 5950,
                                            .gross = 11900,
                                            .discount = 0,
                                            .total = 11900,
                                            .tax_rate_bp = 1900,
                                            .tax_base = 10000,
                                            .tax_amount = 1900}));
    EXPECT_EQ(quoted->lines[1].line_no, 2u);
    // Two units at 11900 give 23800.
    EXPECT_EQ(quoted->lines[1].gross, 23800);
}

TEST_F(SaleQuoteTest, with_taxes_off_every_line_is_untaxed_and_a_deleted_tax_category_sells) {
    // Taxes count as off both when the business row is missing and when its switch is off.
    for (const bool no_business : {false, true}) {
        SCOPED_TRACE(no_business ? "no business row" : "tax switch off");
        if (no_business) {
            business->set_business(std::nullopt);
        } else {
            set_taxes(false);
        }
        const auto quoted = quote({line("arroz"), line("licor")});
        ASSERT_TRUE(quoted) << quoted.error().debug_string();
        EXPECT_EQ(quoted->tax_total, 0);
        for (const auto& priced : quoted->lines) {
            EXPECT_EQ(priced.tax_rate_bp, 0);
            // Untaxed lines put the whole total into the tax base.
            EXPECT_EQ(priced.tax_base, priced.total);
        }
    }
}

TEST_F(SaleQuoteTest, a_repository_error_wins_over_the_empty_cart) {
    business->fail_with(AppError::internal("disco lleno"));
    // The business lookup fails before the empty cart is checked, so the internal error comes out
    // and not "Agrega al menos un producto.".
    EXPECT_EQ(quote({}).error(), AppError::internal("disco lleno"));
}

}  // namespace
}  // namespace tarvel
