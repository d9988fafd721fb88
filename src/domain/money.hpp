#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "domain/enum_texts.hpp"
#include "domain/result.hpp"

namespace tarvel {

// Plain 64-bit integers under their names: the database columns and JSON values are integers, and the
// rules multiply these values with each other (price by quantity, amount by rate), always in __int128.
using Money = std::int64_t;          // whole currency units; there are no cents
using QuantityMilli = std::int64_t;  // thousandths of a unit; 1000 is one unit
using BasisPoints = std::int64_t;    // 10000 is 100 %

// The largest amount a user may type, and the largest value of a priced line.
inline constexpr Money kMaxAmount = 999'999'999;
inline constexpr QuantityMilli kMaxQuantityMilli = 999'999'999'000;

// n / d rounded to the nearest integer, halves away from zero. d must be positive.
__int128 round_half_away(__int128 n, __int128 d);

// "-" when negative, "$", the digits grouped in threes by ".": -1234567 gives -$1.234.567.
std::string format_money(Money amount);

// Whole units, then "," and the thousandths without trailing zeros when there are any: 1050 gives 1,05.
std::string format_quantity(QuantityMilli quantity);

// The unit a product is sold in; "und" is sold in whole units only.
enum class Unit { und, kg, g, lb, l, ml };

inline constexpr EnumTexts<Unit, 6> UNIT_TEXTS = {{
    {Unit::und, "und"},
    {Unit::kg, "kg"},
    {Unit::g, "g"},
    {Unit::lb, "lb"},
    {Unit::l, "l"},
    {Unit::ml, "ml"},
}};

std::string_view unit_text(Unit unit);
// Exactly one of "und", "kg", "g", "lb", "l", "ml"; any other text is none.
std::optional<Unit> unit_from_text(std::string_view text);

// percent: the value is BasisPoints; amount: the value is Money. No discount is an amount of 0.
enum class DiscountKind { percent, amount };

// One cart line joined with its product's current data, as the sale quote hands it to price_lines.
struct LoadedCartLine {
    std::string product_id;
    std::string name;
    std::optional<std::string> sku;
    Unit unit = Unit::und;
    Money unit_price = 0;
    Money unit_cost = 0;
    BasisPoints tax_rate_bp = 0;  // 0 to 10000; 0 when the business's taxes are off
    QuantityMilli quantity_milli = 0;
    DiscountKind discount_kind = DiscountKind::amount;
    std::int64_t discount_value = 0;
};

// A priced line; the stored sale line is the same record.
struct PricedLine {
    std::uint32_t line_no = 0;  // from 1, in cart order
    std::string product_id;
    std::optional<std::string> sku;
    std::string name;
    Unit unit = Unit::und;
    QuantityMilli quantity_milli = 0;
    Money unit_price = 0;
    Money unit_cost = 0;  // kept for the sale record, never shown
    Money gross = 0;
    Money discount = 0;
    Money total = 0;  // gross minus discount, tax included
    BasisPoints tax_rate_bp = 0;
    Money tax_base = 0;
    Money tax_amount = 0;

    bool operator==(const PricedLine&) const = default;
};

// Prices every line in order, or answers the Validation of the first line that breaks a rule.
Result<std::vector<PricedLine>> price_lines(std::span<const LoadedCartLine> lines);

}  // namespace tarvel
