#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "domain/money.hpp"

namespace tarvel {

// One line of a purchase, as checked, stored and read back.
struct PurchaseLine {
    std::uint32_t line_no = 0;  // the 1-based position in the request
    std::string product_id;
    std::string name;  // the product's name when the purchase was recorded
    Unit unit = Unit::und;
    QuantityMilli quantity_milli = 0;
    Money unit_cost = 0;
    Money total = 0;

    bool operator==(const PurchaseLine&) const = default;
};

// A checked purchase, ready to be stored.
struct NewPurchase {
    std::vector<PurchaseLine> lines;  // 1 to 200
    std::optional<std::string> supplier_id;
    std::optional<std::string> reference;
    std::optional<std::string> notes;
    std::int64_t user_id = 0;
    std::int64_t created_at = 0;  // milliseconds since 1970 UTC; also the time of its movements and costs
    Money total = 0;              // the sum of the line totals
};

// A stored purchase. Purchases never change once recorded.
struct Purchase {
    std::string id;
    std::vector<PurchaseLine> lines;  // by line number
    std::optional<std::string> supplier_id;
    std::optional<std::string> supplier_name;  // the supplier's current name
    std::optional<std::string> reference;
    std::optional<std::string> notes;
    std::int64_t user_id = 0;
    std::int64_t created_at = 0;
    Money total = 0;

    bool operator==(const Purchase&) const = default;
};

// One row of the purchase list.
struct PurchaseSummary {
    std::string id;
    std::optional<std::string> supplier_name;
    std::optional<std::string> reference;
    std::int64_t created_at = 0;
    Money total = 0;
    std::int64_t line_count = 0;

    bool operator==(const PurchaseSummary&) const = default;
};

// The value of a line: unit cost × quantity in thousandths, rounded to whole currency units with halves
// going up. Both factors must be at least 0.
Money purchase_line_total(Money unit_cost, QuantityMilli quantity);

}  // namespace tarvel
