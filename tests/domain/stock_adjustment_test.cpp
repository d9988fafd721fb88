/*
 * Tests plan_stock_adjustment, which takes a mode, a unit, the current stock and a quantity, all
 * in thousandths. It returns the movement and the resulting stock, or a validation refusal. A
 * count sets the stock to the quantity, and a delta adds the quantity. The case table also fixes
 * the order of checks: where several rules are broken, the expected message shows which one is
 * reported. The mode parser and signed formatter are tested separately.
 */
#include "domain/stock_adjustment.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace tarvel {
namespace {

// The int64 extremes make the planner refuse inputs whose sums or differences would not fit,
// reporting TOO_LARGE.
constexpr QuantityMilli kInt64Min = std::numeric_limits<QuantityMilli>::min();
constexpr QuantityMilli kInt64Max = std::numeric_limits<QuantityMilli>::max();

// The planner must return these exact texts.
const std::string TOO_LARGE = "La cantidad es demasiado grande.";
const std::string WHOLE_UNITS = "Este producto se cuenta por unidad: la cantidad debe ser entera.";
const std::string NO_CHANGE = "El ajuste no cambia las existencias.";
const std::string NEGATIVE_COUNT = "La cantidad contada no puede ser negativa.";

TEST(PlanStockAdjustment, MovesToTheCountOrByTheDeltaWithinTheBoundsInOrder) {
    struct Case {
        std::string_view name;
        AdjustmentMode mode;
        Unit unit;
        QuantityMilli stock;
        QuantityMilli quantity;
        QuantityMilli movement;  // when accepted
        QuantityMilli new_stock;
        std::string refusal;  // empty when accepted
    };
    // Stock is bounded by ±999'999'999'000 inclusive. A delta of that size from 0 is accepted, but
    // from 1000 it is refused. "Delta too large alone" would end at 1, yet it is refused because
    // the delta itself exceeds the bound. A negative count is refused before any other check,
    // while a delta may take stock below zero. In "size before whole units", 999'999'999'500 is
    // both oversize and fractional, and TOO_LARGE wins. For und, a whole count on a stock of 500
    // is still refused. A count equal to the stock and a zero delta are refused as no change.
    const Case cases[] = {
        {"count to zero", AdjustmentMode::Count, Unit::und, 3000, 0, -3000, 0, ""},
        {"count up from negative", AdjustmentMode::Count, Unit::und, -2000, 5000, 7000, 5000, ""},
        {"count equal to stock", AdjustmentMode::Count, Unit::und, 4000, 4000, 0, 0, NO_CHANGE},
        {"negative count before anything", AdjustmentMode::Count, Unit::und, 0, -1, 0, 0, NEGATIVE_COUNT},
        {"negative count in kg", AdjustmentMode::Count, Unit::kg, 5, -1500, 0, 0, NEGATIVE_COUNT},
        {"delta zero", AdjustmentMode::Delta, Unit::kg, 2000, 0, 0, 0, NO_CHANGE},
        {"delta below zero stock", AdjustmentMode::Delta, Unit::und, 2000, -5000, -5000, -3000, ""},
        {"delta to the largest stock", AdjustmentMode::Delta, Unit::und, 0, 999'999'999'000, 999'999'999'000,
         999'999'999'000, ""},
        {"delta past the largest stock", AdjustmentMode::Delta, Unit::und, 1000, 999'999'999'000, 0, 0,
         TOO_LARGE},
        {"delta to the most negative stock", AdjustmentMode::Delta, Unit::kg, -1, -999'999'999'000 + 1,
         -999'999'999'000 + 1, -999'999'999'000, ""},
        {"delta past the most negative stock", AdjustmentMode::Delta, Unit::kg, -2, -999'999'999'000 + 1, 0,
         0, TOO_LARGE},
        {"delta too large alone", AdjustmentMode::Delta, Unit::kg, -999'999'999'000, 999'999'999'001, 0, 0,
         TOO_LARGE},
        {"delta of the most negative integer", AdjustmentMode::Delta, Unit::und, 0, kInt64Min, 0, 0,
         TOO_LARGE},
        {"delta of the largest integer", AdjustmentMode::Delta, Unit::und, 5000, kInt64Max, 0, 0, TOO_LARGE},
        {"count of the largest integer", AdjustmentMode::Count, Unit::kg, 0, kInt64Max, 0, 0, TOO_LARGE},
        {"count far above a very negative stock", AdjustmentMode::Count, Unit::kg, kInt64Min, kInt64Max, 0, 0,
         TOO_LARGE},
        {"size before whole units", AdjustmentMode::Delta, Unit::und, 0, 999'999'999'500, 0, 0, TOO_LARGE},
        {"und delta of a unit and a half", AdjustmentMode::Delta, Unit::und, 0, 1500, 0, 0, WHOLE_UNITS},
        {"und delta of two units", AdjustmentMode::Delta, Unit::und, 0, 2000, 2000, 2000, ""},
        {"kg delta of a kilo and a half", AdjustmentMode::Delta, Unit::kg, 0, 1500, 1500, 1500, ""},
        {"und count of a fraction", AdjustmentMode::Count, Unit::und, 500, 2500, 0, 0, WHOLE_UNITS},
        {"und whole count on a fractional stock", AdjustmentMode::Count, Unit::und, 500, 2000, 0, 0,
         WHOLE_UNITS},
        {"ml count of thousandths", AdjustmentMode::Count, Unit::ml, 500, 1, -499, 1, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto planned = plan_stock_adjustment(c.mode, c.unit, c.stock, c.quantity);
        if (c.refusal.empty()) {
            ASSERT_TRUE(planned) << planned.error().debug_string();
            EXPECT_EQ(planned->movement, c.movement);
            EXPECT_EQ(planned->new_stock, c.new_stock);
        } else {
            ASSERT_FALSE(planned);
            EXPECT_EQ(planned.error(), AppError::validation(c.refusal));
        }
    }
}

// Only the exact lower-case words are accepted; different case, surrounding blanks, empty or other
// words give nullopt.
TEST(AdjustmentMode, OnlyTheExactLowerCaseTexts) {
    EXPECT_EQ(adjustment_mode_from_text("count"), AdjustmentMode::Count);
    EXPECT_EQ(adjustment_mode_from_text("delta"), AdjustmentMode::Delta);
    for (const std::string_view text : {"Count", "DELTA", " count", "delta ", "", "recount"}) {
        EXPECT_EQ(adjustment_mode_from_text(text), std::nullopt) << text;
    }
}

// Thousandths are printed as units with trailing zeros dropped: 1050 gives +1.05 and -2000 gives
// -2. A plus sign is written for positive values.
TEST(FormatSignedUnits, ShortestDecimalWithTheSignAlwaysShown) {
    struct Case {
        QuantityMilli quantity;
        std::string_view text;
    };
    const Case cases[] = {
        {1500, "+1.5"},
        {-2000, "-2"},
        {1, "+0.001"},
        {2500, "+2.5"},
        {-1, "-0.001"},
        {1050, "+1.05"},
        {999'999'999'000, "+999999999"},
        {-999'999'999'000, "-999999999"},
        {123'456'789'123, "+123456789.123"},
    };
    for (const auto& c : cases) EXPECT_EQ(format_signed_units(c.quantity), c.text) << c.quantity;
}

}  // namespace
}  // namespace tarvel
