#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "application/ports/catalog_repository.hpp"
#include "application/sales_state.hpp"
#include "domain/money.hpp"
#include "domain/result.hpp"

namespace tarvel {

inline constexpr std::size_t MAX_SALE_LINES = 200;
inline constexpr Money MAX_SALE_TOTAL = 999'999'999;
// 10 % of the gross, as basis points.
inline constexpr BasisPoints LARGE_DISCOUNT_THRESHOLD_BP = 1000;

// One line of the cart as the back end understands it; no discount is an amount of 0.
struct CartLine {
    std::string product_id;
    QuantityMilli quantity_milli = 0;
    DiscountKind discount_kind = DiscountKind::amount;
    std::int64_t discount_value = 0;

    bool operator==(const CartLine&) const = default;
};

struct SaleQuote {
    std::vector<PricedLine> lines;  // in cart order
    Money gross = 0;
    Money discount_total = 0;
    Money tax_total = 0;
    Money total = 0;  // gross minus discount_total

    bool operator==(const SaleQuote&) const = default;
};

// Whether the whole sale may carry a discount above 10 % of its gross: only the admin role may.
enum class MayApplyLargeDiscount { No, Yes };

// Whether the business charges taxes; with them off every line is priced at rate 0.
enum class Taxes { Off, On };

// Joins a cart line with its product as it is stored now.
Result<LoadedCartLine> load_cart_line(CatalogRepository& catalog, Taxes taxes,
                                      const std::vector<TaxCategory>& tax_categories, const CartLine& line);

// Prices a cart from the live catalogue; it reads only. Lines are all loaded before they are counted, so
// a missing or inactive product is reported even in a cart that is too long.
Result<SaleQuote> quote_sale(const SalesState& state, MayApplyLargeDiscount may_apply_large_discount,
                             const std::vector<CartLine>& lines);

}  // namespace tarvel
