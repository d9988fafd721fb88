/*
 * Reads single catalogue cells into typed values, each returning either the value or a Spanish
 * refusal sentence that quotes the cell in «». Money and quantities are reduced to runs of ASCII
 * digits and converted by digits_value, which refuses anything past the signed 64-bit range. Flags
 * are compared against fixed word lists after search normalisation.
 */
#include "application/catalog_csv_cells.hpp"

#include <algorithm>
#include <array>
#include <limits>

#include "domain/unicode_text.hpp"

namespace tarvel {

namespace {

// Only lower-case unaccented forms are listed because cells are compared after
// normalize_search_text, so "Sí" and "SI" both reach "si".
constexpr std::array<std::string_view, 5> YES_WORDS = {"1", "s", "si", "true", "verdadero"};
constexpr std::array<std::string_view, 5> NO_WORDS = {"0", "n", "no", "false", "falso"};

bool is_ascii_digit(char c) {
    return c >= '0' && c <= '9';
}

bool all_digits(std::string_view text) {
    return std::ranges::all_of(text, is_ascii_digit);
}

// The value of a run of ASCII digits, or none past the signed 64-bit range.
std::optional<std::int64_t> digits_value(std::string_view digits) {
    constexpr auto max = std::numeric_limits<std::int64_t>::max();
    std::int64_t value = 0;
    for (const char c : digits) {
        const int digit = c - '0';
        // The check runs before multiplying: value*10+digit exceeds max exactly when value exceeds
        // (max-digit)/10, so the check itself never overflows. An empty run gives 0.
        if (value > (max - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

std::string quoted(std::string_view text) {
    return "«" + std::string(text) + "»";
}

}  // namespace

CellRead<Money> parse_money_cell(std::string_view cell, std::string_view column_word) {
    std::string digits = remove_white_space(cell);
    std::erase(digits, '$');
    // Cuts at the first ",", which drops the decimals. Without a comma, find gives npos and min
    // keeps the whole string. "1.234,5" becomes "1.234", then "1234" once the dots are erased.
    digits.resize(std::min(digits.size(), digits.find(',')));
    std::erase(digits, '.');
    const std::string subject = "El " + std::string(column_word) + " " + quoted(cell);
    // A blank cell leaves no digits and passes as 0. A sign such as "-" is not a digit, so
    // negative amounts are refused here.
    if (!all_digits(digits)) return std::unexpected(subject + " no es un número válido.");
    const auto value = digits_value(digits);
    if (!value) return std::unexpected(subject + " es demasiado grande.");
    return *value;
}

CellRead<bool> parse_flag_cell(std::string_view cell, bool when_empty) {
    const std::string word = normalize_search_text(cell);
    if (word.empty()) return when_empty;
    if (std::ranges::find(YES_WORDS, word) != YES_WORDS.end()) return true;
    if (std::ranges::find(NO_WORDS, word) != NO_WORDS.end()) return false;
    return std::unexpected(quoted(cell) + " no es válido: usa si o no.");
}

CellRead<QuantityMilli> parse_quantity_cell(std::string_view cell) {
    std::string text = trim_white_space(cell);
    if (text.empty()) return 0;
    std::ranges::replace(text, ',', '.');
    const std::size_t point = text.find('.');
    const std::string_view whole = std::string_view(text).substr(0, point);
    const std::string_view fraction =
        point == std::string::npos ? std::string_view() : std::string_view(text).substr(point + 1);
    if (whole.empty() || !all_digits(whole) || !all_digits(fraction) || fraction.size() > 3) {
        return std::unexpected("La cantidad " + quoted(text) + " no es válida (máximo 3 decimales).");
    }
    std::string thousandths(fraction);
    thousandths.resize(3, '0');
    const auto units = digits_value(whole);
    // Uses __int128 because a 64-bit whole part times 1000 overflows int64. The thousandths are
    // always three digits, so their digits_value always has a value: "2.25" gives 2*1000+250 =
    // 2250.
    const __int128 value = units ? static_cast<__int128>(*units) * 1000 + *digits_value(thousandths) : 0;
    if (!units || value > std::numeric_limits<QuantityMilli>::max()) {
        return std::unexpected("La cantidad " + quoted(text) + " es demasiado grande.");
    }
    return static_cast<QuantityMilli>(value);
}

}  // namespace tarvel
