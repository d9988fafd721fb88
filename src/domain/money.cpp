/*
 * Prices cart lines in whole currency units with __int128 intermediates, and formats money and
 * quantities. price_lines numbers the lines from 1 and prices each through price_line, stopping at
 * the first error. price_line checks the quantity, rounds quantity × price over 1000 to a gross,
 * subtracts line_discount's result, and splits the tax-included total into base and tax. Every
 * rounding goes through round_half_away.
 */
#include "domain/money.hpp"

#include <array>
#include <cassert>

namespace tarvel {
namespace {

constexpr BasisPoints kWholeRate = 10'000;

// Named products: the message carries the product's name between « ».
AppError line_error(std::string_view before, std::string_view name, std::string_view after) {
    std::string text(before);
    text += "«";
    text += name;
    text += "»";
    text += after;
    return AppError::validation(std::move(text));
}

Result<Money> line_discount(const LoadedCartLine& line, Money gross) {
    switch (line.discount_kind) {
        case DiscountKind::amount:
            // An amount must lie between 0 and the gross, so the line total never goes negative.
            if (line.discount_value < 0) return std::unexpected(AppError::validation("El descuento no puede ser negativo."));
            if (line.discount_value > gross) {
                return std::unexpected(AppError::validation("El descuento no puede superar el valor de la línea."));
            }
            return line.discount_value;
        case DiscountKind::percent:
            if (line.discount_value < 0 || line.discount_value > kWholeRate) {
                return std::unexpected(AppError::validation("El descuento debe estar entre 0 % y 100 %."));
            }
            // Percent example: gross 2500 with 1000 basis points gives 2500 × 1000 / 10000 = 250.
            return static_cast<Money>(round_half_away(static_cast<__int128>(gross) * line.discount_value, kWholeRate));
    }
    // Reached only by a DiscountKind value outside the two enumerators.
    return std::unexpected(AppError::internal("tipo de descuento desconocido"));
}

Result<PricedLine> price_line(const LoadedCartLine& line, std::uint32_t line_no) {
    if (line.quantity_milli < 1 || line.quantity_milli > kMaxQuantityMilli) {
        return std::unexpected(line_error("La cantidad de ", line.name, " no es válida."));
    }
    // A quantity of 1500 passes for kg but is rejected for und, which needs a multiple of 1000.
    if (line.unit == Unit::und && line.quantity_milli % 1000 != 0) {
        return std::unexpected(line_error("", line.name, " se vende por unidad: la cantidad debe ser entera."));
    }
    // Quantity is in thousandths: 1500 at price 999 gives 1498500 / 1000 = 1498.5, rounded to
    // 1499.
    const __int128 gross = round_half_away(static_cast<__int128>(line.quantity_milli) * line.unit_price, 1000);
    // Checked before narrowing to Money, so the casts below cannot overflow.
    if (gross > kMaxAmount) {
        return std::unexpected(line_error("El valor de ", line.name, " es demasiado grande."));
    }
    const Money discount = TRY(line_discount(line, static_cast<Money>(gross)));
    const Money total = static_cast<Money>(gross) - discount;
    // The price includes the tax: the tax is the part rate / (1 + rate) of the total.
    const Money tax_amount = static_cast<Money>(
        round_half_away(static_cast<__int128>(total) * line.tax_rate_bp, kWholeRate + line.tax_rate_bp));

    return PricedLine{
        .line_no = line_no,
        .product_id = line.product_id,
        .sku = line.sku,
        .name = line.name,
        .unit = line.unit,
        .quantity_milli = line.quantity_milli,
        .unit_price = line.unit_price,
        .unit_cost = line.unit_cost,
        .gross = static_cast<Money>(gross),
        .discount = discount,
        .total = total,
        .tax_rate_bp = line.tax_rate_bp,
        .tax_base = total - tax_amount,
        .tax_amount = tax_amount,
    };
}

}  // namespace

__int128 round_half_away(__int128 n, __int128 d) {
    assert(d > 0);
    const __int128 half = d / 2;
    // Division truncates toward zero, so moving half away first rounds halves away: 7 / 2 gives (7
    // + 1) / 2 = 4, and -7 / 2 gives -4.
    return (n >= 0 ? n + half : n - half) / d;
}

std::string format_money(Money amount) {
    // Unsigned negation keeps the digits of the most negative amount.
    const std::uint64_t magnitude =
        amount < 0 ? std::uint64_t{0} - static_cast<std::uint64_t>(amount) : static_cast<std::uint64_t>(amount);
    const std::string digits = std::to_string(magnitude);

    std::string text = amount < 0 ? "-$" : "$";
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // A dot precedes each digit that starts a group of three counted from the right: seven
        // digits of 1234567 get dots before indices 1 and 4, giving 1.234.567.
        if (i != 0 && (digits.size() - i) % 3 == 0) text += '.';
        text += digits[i];
    }
    return text;
}

std::string format_quantity(QuantityMilli quantity) {
    const std::uint64_t magnitude = quantity < 0 ? std::uint64_t{0} - static_cast<std::uint64_t>(quantity)
                                                 : static_cast<std::uint64_t>(quantity);
    const std::uint64_t whole = magnitude / 1000;
    const std::uint64_t fraction = magnitude % 1000;

    std::string text = quantity < 0 ? "-" : "";
    text += std::to_string(whole);
    if (fraction == 0) return text;

    // Three digits with leading zeros, then trailing zeros dropped: 1050 has fraction 50, "050",
    // then "05", giving 1,05.
    std::string thousandths{static_cast<char>('0' + fraction / 100), static_cast<char>('0' + fraction / 10 % 10),
                            static_cast<char>('0' + fraction % 10)};
    while (thousandths.back() == '0') thousandths.pop_back();
    text += ',';
    text += thousandths;
    return text;
}

std::string_view unit_text(Unit unit) {
    return text_of(UNIT_TEXTS, unit);
}

std::optional<Unit> unit_from_text(std::string_view text) {
    return value_of(UNIT_TEXTS, text);
}

Result<std::vector<PricedLine>> price_lines(std::span<const LoadedCartLine> lines) {
    std::vector<PricedLine> priced;
    priced.reserve(lines.size());
    std::uint32_t line_no = 0;
    for (const LoadedCartLine& line : lines) {
        // line_no grows before each call so the first line is 1; TRY returns the first error and
        // drops the lines already priced.
        priced.push_back(TRY(price_line(line, ++line_no)));
    }
    return priced;
}

}  // namespace tarvel
