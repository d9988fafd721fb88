#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "domain/money.hpp"
#include "domain/result.hpp"

namespace tarvel {

// How an adjustment's quantity reads: the quantity counted on the shelf, or the change itself.
enum class AdjustmentMode { Count, Delta };

// Exactly "count" or "delta"; any other text (other case, blanks around it) is none.
std::optional<AdjustmentMode> adjustment_mode_from_text(std::string_view text);

struct PlannedAdjustment {
    QuantityMilli movement = 0;
    QuantityMilli new_stock = 0;
};

// The movement that brings `stock` where the adjustment asks, after these checks in this order: a
// negative count, a movement of 0, a movement or a new stock beyond the largest quantity in magnitude,
// and for a product sold in whole units a movement (or a count) that is not whole. Every difference and
// sum is taken in 128 bits, so no input can overflow: the most negative 64-bit value is simply too large.
Result<PlannedAdjustment> plan_stock_adjustment(AdjustmentMode mode, Unit unit, QuantityMilli stock,
                                                QuantityMilli quantity);

// A quantity in units with its sign always shown, "." for decimals and no trailing zeros: 1500
// thousandths give "+1.5", -2000 give "-2", 1 gives "+0.001".
std::string format_signed_units(QuantityMilli quantity);

}  // namespace tarvel
