#pragma once

#include <cstddef>
#include <string>

#include "domain/money.hpp"

namespace tarvel {

// The longest category name, in characters after trimming.
inline constexpr std::size_t CATEGORY_NAME_MAX_CHARS = 60;

// An optional group of products.
struct Category {
    std::string id;
    std::string name;

    bool operator==(const Category&) const = default;
};

// The tax rate a product is priced with.
struct TaxCategory {
    std::string id;
    std::string name;
    BasisPoints rate_bp = 0;  // 0 to 10000

    bool operator==(const TaxCategory&) const = default;
};

}  // namespace tarvel
