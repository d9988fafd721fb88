#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tarvel {

// The series, "-", and the number with leading zeros to six digits (A-000042); longer numbers in full.
std::string format_receipt_number(std::string_view series, std::int64_t number);

}  // namespace tarvel
