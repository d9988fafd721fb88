/*
 * Turns a counted or typed stock adjustment into the signed movement to record, checking it
 * against the largest quantity and the product's unit, and formats signed quantities in units for
 * display. Quantities are thousandths of a unit throughout.
 */
#include "domain/stock_adjustment.hpp"

#include <charconv>

namespace tarvel {

namespace {

constexpr QuantityMilli MILLI_PER_UNIT = 1000;

bool beyond_largest_quantity(__int128 quantity) {
    return quantity > kMaxQuantityMilli || quantity < -static_cast<__int128>(kMaxQuantityMilli);
}

// The remainder is 0 for negative multiples too, so -2000 counts as whole.
bool whole_units(__int128 quantity) {
    return quantity % MILLI_PER_UNIT == 0;
}

AppError refuse(std::string sentence) {
    return AppError::validation(std::move(sentence));
}

}  // namespace

std::optional<AdjustmentMode> adjustment_mode_from_text(std::string_view text) {
    if (text == "count") return AdjustmentMode::Count;
    if (text == "delta") return AdjustmentMode::Delta;
    return std::nullopt;
}

Result<PlannedAdjustment> plan_stock_adjustment(AdjustmentMode mode, Unit unit, QuantityMilli stock,
                                                QuantityMilli quantity) {
    if (mode == AdjustmentMode::Count && quantity < 0)
        return std::unexpected(refuse("La cantidad contada no puede ser negativa."));
    // A count of 4000 against a stock of 2500 moves 1500; a delta of -3000 on the same stock moves
    // -3000 and leaves -500, which is allowed.
    const __int128 movement = mode == AdjustmentMode::Count ? static_cast<__int128>(quantity) - stock
                                                            : static_cast<__int128>(quantity);
    if (movement == 0) return std::unexpected(refuse("El ajuste no cambia las existencias."));
    const __int128 new_stock = static_cast<__int128>(stock) + movement;
    if (beyond_largest_quantity(movement) || beyond_largest_quantity(new_stock))
        return std::unexpected(refuse("La cantidad es demasiado grande."));
    // The count itself is checked as well: with a stock of 500, a count of 1500 moves a whole 1000
    // but is still refused.
    if (unit == Unit::und &&
        (!whole_units(movement) || (mode == AdjustmentMode::Count && !whole_units(quantity)))) {
        return std::unexpected(refuse("Este producto se cuenta por unidad: la cantidad debe ser entera."));
    }
    return PlannedAdjustment{static_cast<QuantityMilli>(movement), static_cast<QuantityMilli>(new_stock)};
}

std::string format_signed_units(QuantityMilli quantity) {
    const double units = static_cast<double>(quantity) / MILLI_PER_UNIT;
    char digits[64];
    // Fixed notation without a precision is the shortest text that reads back as the same double.
    const auto written = std::to_chars(digits, digits + sizeof digits, units, std::chars_format::fixed);
    std::string text(digits, written.ptr);
    // to_chars already writes the minus sign; a quantity of 0 gives "+0".
    if (units >= 0) text.insert(text.begin(), '+');
    return text;
}

}  // namespace tarvel
