#pragma once

#include <optional>
#include <string>
#include <vector>

#include "domain/money.hpp"

namespace tarvel {

// A catalogue product. Products are never deleted; one taken out of sale is inactive.
struct Product {
    std::string id;
    std::optional<std::string> sku;  // the internal code; at most one product holds a given code
    std::string name;
    std::vector<std::string> barcodes;  // live codes, oldest row first
    Unit unit = Unit::und;
    std::optional<std::string> category_id;
    Money price = 0;  // tax included
    Money cost = 0;
    std::string tax_category_id;
    bool track_stock = false;
    QuantityMilli min_stock_milli = 0;
    bool active = true;

    bool operator==(const Product&) const = default;
};

}  // namespace tarvel
