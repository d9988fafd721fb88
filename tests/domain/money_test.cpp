/*
 * Tests the money helpers: round_half_away on 128-bit values, format_money, format_quantity, unit
 * text round trips, and price_lines. price_lines turns cart lines into priced lines numbered from
 * one, or refuses the whole cart with the validation message of the first rule a line breaks.
 * cart_line builds a line with zero cost and tax and leaves the discount fields at their defaults;
 * with_discount and with_tax adjust a copy of it.
 */
#include "domain/money.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace tarvel {
namespace {

// These int64 extremes check that formatting and rounding do not overflow at the limits.
constexpr std::int64_t kInt64Max = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kInt64Min = std::numeric_limits<std::int64_t>::min();

TEST(RoundHalfAway, RoundsHalvesAwayFromZeroOnBothSides) {
    struct Case {
        __int128 n;
        __int128 d;
        __int128 expected;
    };
    // Halves go away from zero: 15/10 → 2, −15/10 → −2, 5/2 → 3. Other values go to the nearest
    // whole: 4/3 → 1, 5/3 → 2. The last two numerators are products of int64 extremes that need
    // more than 64 bits.
    const Case cases[] = {
        {0, 7, 0},     {15, 10, 2},  {-15, 10, -2}, {14, 10, 1},   {-14, 10, -1}, {16, 10, 2},
        {5, 2, 3},     {-5, 2, -3},  {4, 3, 1},     {5, 3, 2},     {-5, 3, -2},   {4500, 1000, 5},
        {499500, 1000, 500},
        {static_cast<__int128>(kInt64Max) * kInt64Max, kInt64Max, kInt64Max},
        {static_cast<__int128>(kInt64Min) * kInt64Max, kInt64Max, kInt64Min},
    };
    for (const auto& c : cases) {
        // Only the numerator modulo a million is traced, because std::to_string takes no 128-bit
        // value.
        SCOPED_TRACE(std::to_string(static_cast<std::int64_t>(c.n % 1'000'000)) + " / " +
                     std::to_string(static_cast<std::int64_t>(c.d)));
        EXPECT_TRUE(round_half_away(c.n, c.d) == c.expected);
    }
}

TEST(FormatMoney, GroupsThousandsWithDotsAndSignsBeforeTheDollar) {
    struct Case {
        Money amount;
        std::string text;
    };
    // Thousands are grouped in threes with dots, and the minus sign goes before the dollar. The
    // int64 minimum must format without overflowing when its sign is removed.
    const Case cases[] = {
        {0, "$0"},
        {1, "$1"},
        {999, "$999"},
        {1000, "$1.000"},
        {1234, "$1.234"},
        {2500, "$2.500"},
        {100000, "$100.000"},
        {999999999, "$999.999.999"},
        {1000000000, "$1.000.000.000"},
        {-5, "-$5"},
        {-1234, "-$1.234"},
        {-1234567, "-$1.234.567"},
        {kInt64Max, "$9.223.372.036.854.775.807"},
        {kInt64Min, "-$9.223.372.036.854.775.808"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.amount);
        EXPECT_EQ(format_money(c.amount), c.text);
    }
}

TEST(FormatQuantity, WritesWholeUnitsAndTrimmedThousandths) {
    struct Case {
        QuantityMilli quantity;
        std::string text;
    };
    // Quantities are thousandths. The whole part is written without grouping, and the fraction
    // follows a comma with trailing zeros dropped, so 1050 → "1,05" and 2000 → "2".
    const Case cases[] = {
        {0, "0"},
        {1, "0,001"},
        {10, "0,01"},
        {250, "0,25"},
        {999, "0,999"},
        {1000, "1"},
        {1050, "1,05"},
        {1500, "1,5"},
        {2000, "2"},
        {1234567, "1234,567"},
        {999999999000, "999999999"},
        {-250, "-0,25"},
        {-3000, "-3"},
        {-5, "-0,005"},
        {kInt64Max, "9223372036854775,807"},
        {kInt64Min, "-9223372036854775,808"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.quantity);
        EXPECT_EQ(format_quantity(c.quantity), c.text);
    }
}

TEST(UnitText, RoundTripsTheSixUnitsAndRejectsAnythingElse) {
    const Unit units[] = {Unit::und, Unit::kg, Unit::g, Unit::lb, Unit::l, Unit::ml};
    const std::string_view texts[] = {"und", "kg", "g", "lb", "l", "ml"};
    for (std::size_t i = 0; i < std::size(units); ++i) {
        SCOPED_TRACE(texts[i]);
        EXPECT_EQ(unit_text(units[i]), texts[i]);
        EXPECT_EQ(unit_from_text(texts[i]), units[i]);
    }
    // Matching is exact: a different case, surrounding blanks, plurals and long forms are all
    // rejected.
    for (const std::string_view unknown : {"", "UND", "Kg", " und", "und ", "unidad", "kgs", "L"}) {
        SCOPED_TRACE(unknown);
        EXPECT_EQ(unit_from_text(unknown), std::nullopt);
    }
}

// product_id comes before name in the initializer, so name is read for the id before it is moved
// from.
LoadedCartLine cart_line(std::string name, Unit unit, Money unit_price, QuantityMilli quantity_milli) {
    return LoadedCartLine{
        .product_id = "id-" + name,
        .name = std::move(name),
        .sku = std::nullopt,
        .unit = unit,
        .unit_price = unit_price,
        .unit_cost = 0,
        .tax_rate_bp = 0,
        .quantity_milli = quantity_milli,
    };
}

LoadedCartLine with_discount(LoadedCartLine line, DiscountKind kind, std::int64_t value) {
    line.discount_kind = kind;
    line.discount_value = value;
    return line;
}

LoadedCartLine with_tax(LoadedCartLine line, BasisPoints rate) {
    line.tax_rate_bp = rate;
    return line;
}

TEST(PriceLines, CopiesTheProductDataAndNumbersLinesFromOne) {
    LoadedCartLine rice = cart_line("Arroz", Unit::kg, 3000, 1500);
    rice.sku = "ARZ-1";
    rice.unit_cost = 2100;
    rice.tax_rate_bp = 500;
    const LoadedCartLine soda = cart_line("Gaseosa", Unit::und, 2500, 2000);

    // rice appears twice. Lines are numbered by position, so the third line gets line_no 3 even
    // though it repeats the first product.
    const auto priced = price_lines(std::vector{rice, soda, rice});

    ASSERT_TRUE(priced.has_value()) << priced.error().debug_string();
    ASSERT_EQ(priced->size(), 3u);
    // 3000 per kg × 1500 thousandths / 1000 = 4500. The included tax at 500 bp is 4500 × 500 /
    // 10500 = 214.3 → 214, and the base is 4500 − 214 = 4286.
    EXPECT_EQ((*priced)[0], (PricedLine{.line_no = 1,
                                        .product_id = "id-Arroz",
                                        .sku = "ARZ-1",
                                        .name = "Arroz",
                                        .unit = Unit::kg,
                                        .quantity_milli = 1500,
                                        .unit_price = 3000,
                                        .unit_cost = 2100,
                                        .gross = 4500,
                                        .discount = 0,
                                        .total = 4500,
                                        .tax_rate_bp = 500,
                                        .tax_base = 4286,
                                        .tax_amount = 214}));
    EXPECT_EQ((*priced)[1].line_no, 2u);
    EXPECT_EQ((*priced)[1].name, "Gaseosa");
    EXPECT_EQ((*priced)[1].gross, 5000);
    EXPECT_EQ((*priced)[2].line_no, 3u);
    EXPECT_EQ((*priced)[2].product_id, "id-Arroz");
}

TEST(PriceLines, RoundsGrossDiscountAndIncludedTax) {
    struct Case {
        std::string_view name;
        LoadedCartLine line;
        Money gross;
        Money discount;
        Money total;
        Money tax_amount;
        Money tax_base;
    };
    // Gross is unit_price × quantity_milli / 1000 rounded half away, e.g. 3 × 1500 / 1000 = 4.5 →
    // 5. A percent discount is in basis points, so 1000 bp of 15 is 1.5 → 2. Tax is taken out of
    // the total first, total × rate / (10000 + rate) rounded, and the base is what remains. So 100
    // at 1900 bp gives tax 15.97 → 16 and base 84, and 1001 at 10000 bp gives tax 500.5 → 501 and
    // base 500. A gross of 1999999997 × 500 / 1000 = 999999998.5 rounds to 999999999, just under
    // the limit.
    const Case cases[] = {
        {"4.5 rounds up", cart_line("Papa", Unit::kg, 3, 1500), 5, 0, 5, 0, 5},
        {"499.5 rounds up", cart_line("Queso", Unit::kg, 999, 500), 500, 0, 500, 0, 500},
        {"whole units of und", cart_line("Pan", Unit::und, 700, 2000), 1400, 0, 1400, 0, 1400},
        {"a fraction of a gram", cart_line("Azafrán", Unit::g, 1000, 1), 1, 0, 1, 0, 1},
        {"largest quantity", cart_line("Agua", Unit::ml, 1, kMaxQuantityMilli), 999999999, 0, 999999999, 0,
         999999999},
        {"largest gross", cart_line("Nevera", Unit::und, 999999999, 1000), 999999999, 0, 999999999, 0,
         999999999},
        {"gross just below the limit after rounding", cart_line("Oro", Unit::g, 1999999997, 500), 999999999, 0,
         999999999, 0, 999999999},
        {"percent rounds half up", with_discount(cart_line("Te", Unit::und, 15, 1000), DiscountKind::percent, 1000),
         15, 2, 13, 0, 13},
        {"percent of zero", with_discount(cart_line("Te", Unit::und, 15, 1000), DiscountKind::percent, 0), 15, 0,
         15, 0, 15},
        {"whole percent leaves nothing to tax",
         with_tax(with_discount(cart_line("Te", Unit::und, 15, 1000), DiscountKind::percent, 10000), 1900), 15, 15,
         0, 0, 0},
        {"amount equal to gross",
         with_discount(cart_line("Sal", Unit::und, 1200, 1000), DiscountKind::amount, 1200), 1200, 1200, 0, 0, 0},
        {"amount below gross", with_discount(cart_line("Sal", Unit::und, 1200, 1000), DiscountKind::amount, 200),
         1200, 200, 1000, 0, 1000},
        {"zero amount on a free line", cart_line("Bolsa", Unit::und, 0, 1000), 0, 0, 0, 0, 0},
        {"included tax 11900", with_tax(cart_line("Vino", Unit::und, 11900, 1000), 1900), 11900, 0, 11900, 1900,
         10000},
        {"included tax 100", with_tax(cart_line("Chicle", Unit::und, 100, 1000), 1900), 100, 0, 100, 16, 84},
        {"included tax 5", with_tax(cart_line("Dulce", Unit::und, 5, 1000), 1900), 5, 0, 5, 1, 4},
        {"tax after the discount",
         with_tax(with_discount(cart_line("Vino", Unit::und, 11900, 2000), DiscountKind::amount, 11900), 1900),
         23800, 11900, 11900, 1900, 10000},
        {"whole rate is half the total", with_tax(cart_line("Lujo", Unit::und, 1001, 1000), 10000), 1001, 0, 1001,
         501, 500},
        {"tax rate zero", with_tax(cart_line("Leche", Unit::l, 4300, 2500), 0), 10750, 0, 10750, 0, 10750},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto priced = price_lines(std::vector{c.line});
        ASSERT_TRUE(priced.has_value()) << priced.error().debug_string();
        ASSERT_EQ(priced->size(), 1u);
        const PricedLine& line = priced->front();
        EXPECT_EQ(line.gross, c.gross);
        EXPECT_EQ(line.discount, c.discount);
        EXPECT_EQ(line.total, c.total);
        EXPECT_EQ(line.tax_amount, c.tax_amount);
        EXPECT_EQ(line.tax_base, c.tax_base);
    }
}

TEST(PriceLines, RefusesALineWithTheMessageOfItsFirstBrokenRule) {
    struct Case {
        std::string_view name;
        LoadedCartLine line;
        std::string message;
    };
    // Rules are checked in this order: the quantity must be positive and at most
    // kMaxQuantityMilli; und quantities must be whole thousands; gross must stay below one billion
    // after rounding, checked before any discount; an amount discount must be neither negative nor
    // above gross; a percent must lie between 0 and 10000 bp. For example, 1999999999 × 500 / 1000
    // = 999999999.5 rounds up to a billion and is refused. A product past 64 bits is reported as
    // too large as well.
    const Case cases[] = {
        {"zero quantity", cart_line("Arroz", Unit::kg, 100, 0), "La cantidad de «Arroz» no es válida."},
        {"negative quantity", cart_line("Arroz", Unit::kg, 100, -1000), "La cantidad de «Arroz» no es válida."},
        {"quantity above the limit", cart_line("Arroz", Unit::kg, 0, kMaxQuantityMilli + 1),
         "La cantidad de «Arroz» no es válida."},
        {"quantity before whole units", cart_line("Pan", Unit::und, 100, -500), "La cantidad de «Pan» no es válida."},
        {"fraction of und", cart_line("Pan", Unit::und, 100, 1500),
         "«Pan» se vende por unidad: la cantidad debe ser entera."},
        {"one thousandth of und", cart_line("Pan", Unit::und, 100, 1),
         "«Pan» se vende por unidad: la cantidad debe ser entera."},
        {"gross of a billion", cart_line("Carro", Unit::und, 1000000000, 1000),
         "El valor de «Carro» es demasiado grande."},
        {"gross rounding up to a billion", cart_line("Oro", Unit::g, 1999999999, 500),
         "El valor de «Oro» es demasiado grande."},
        {"gross before its discount",
         with_discount(cart_line("Carro", Unit::und, 1000000000, 1000), DiscountKind::amount, -1),
         "El valor de «Carro» es demasiado grande."},
        {"product that would overflow 64 bits", cart_line("Barco", Unit::kg, kInt64Max, kMaxQuantityMilli),
         "El valor de «Barco» es demasiado grande."},
        {"negative amount", with_discount(cart_line("Sal", Unit::und, 1200, 1000), DiscountKind::amount, -1),
         "El descuento no puede ser negativo."},
        {"negative amount on a free line",
         with_discount(cart_line("Bolsa", Unit::und, 0, 1000), DiscountKind::amount, -1),
         "El descuento no puede ser negativo."},
        {"amount one above gross",
         with_discount(cart_line("Sal", Unit::und, 1200, 1000), DiscountKind::amount, 1201),
         "El descuento no puede superar el valor de la línea."},
        {"percent above 100", with_discount(cart_line("Sal", Unit::und, 1200, 1000), DiscountKind::percent, 10001),
         "El descuento debe estar entre 0 % y 100 %."},
        {"negative percent", with_discount(cart_line("Sal", Unit::und, 1200, 1000), DiscountKind::percent, -1),
         "El descuento debe estar entre 0 % y 100 %."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto priced = price_lines(std::vector{c.line});
        ASSERT_FALSE(priced.has_value());
        EXPECT_EQ(priced.error(), AppError::validation(c.message));
    }
}

TEST(PriceLines, TheFirstBrokenLineInCartOrderDecides) {
    const LoadedCartLine good = cart_line("Leche", Unit::l, 4300, 1000);
    const LoadedCartLine bad_quantity = cart_line("Arroz", Unit::kg, 100, 0);
    const LoadedCartLine bad_unit = cart_line("Pan", Unit::und, 100, 1500);
    // 20000 bp is 200 %, outside the 0 to 10000 range.
    const LoadedCartLine bad_discount =
        with_discount(cart_line("Sal", Unit::und, 1200, 1000), DiscountKind::percent, 20000);

    struct Case {
        std::string_view name;
        std::vector<LoadedCartLine> lines;
        std::string message;
    };
    // Only the first broken line in cart order is reported, so swapping two broken lines swaps the
    // message.
    const Case cases[] = {
        {"two broken lines", {bad_quantity, bad_unit}, "La cantidad de «Arroz» no es válida."},
        {"the same two the other way", {bad_unit, bad_quantity}, "«Pan» se vende por unidad: la cantidad debe ser entera."},
        {"a good line first", {good, good, bad_unit, bad_quantity}, "«Pan» se vende por unidad: la cantidad debe ser entera."},
        {"a discount before a quantity", {good, bad_discount, bad_quantity}, "El descuento debe estar entre 0 % y 100 %."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto priced = price_lines(c.lines);
        ASSERT_FALSE(priced.has_value());
        EXPECT_EQ(priced.error(), AppError::validation(c.message));
    }
}

}  // namespace
}  // namespace tarvel
