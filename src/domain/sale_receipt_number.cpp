/*
 * Builds the printed receipt number by padding the number with leading zeros: 42 in series A gives
 * A-000042.
 */
#include "domain/sale_receipt_number.hpp"

namespace tarvel {

std::string format_receipt_number(std::string_view series, std::int64_t number) {
    std::string digits = std::to_string(number);
    if (digits.size() < 6) digits.insert(0, 6 - digits.size(), '0');
    std::string text(series);
    text += '-';
    text += digits;
    return text;
}

}  // namespace tarvel
