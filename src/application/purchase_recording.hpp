#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "application/inventory_state.hpp"
#include "domain/purchase.hpp"
#include "domain/result.hpp"

namespace tarvel {

// One line of a purchase as the page sends it.
struct PurchaseLineRequest {
    std::string product_id;
    QuantityMilli quantity_milli = 0;
    Money unit_cost = 0;

    bool operator==(const PurchaseLineRequest&) const = default;
};

// A purchase as the page sends it; absent texts were missing or null.
struct PurchaseRequest {
    std::optional<std::string> supplier_id;
    std::optional<std::string> reference;
    std::optional<std::string> notes;
    std::vector<PurchaseLineRequest> lines;

    bool operator==(const PurchaseRequest&) const = default;
};

inline constexpr std::size_t PURCHASE_MAX_LINES = 200;

// Each line against its product, in order, stopping at the first fault: the product exists (inactive
// ones too), the quantity is within bounds and whole for products sold by the unit, the unit cost and
// the line's value are within bounds. Gives the lines numbered from 1 with the products' names and units.
Result<std::vector<PurchaseLine>> check_purchase_products(CatalogRepository& catalog,
                                                          std::span<const PurchaseLineRequest> lines);

// The purchase rules in their fixed order (supplier, lines, their count, reference, notes, total), then
// the write by `user_id`; answers the stored purchase. Refusals write nothing. Writes no audit entry.
Result<Purchase> validate_and_record_purchase(const InventoryState& state, std::int64_t user_id,
                                              const PurchaseRequest& request);

// The total as money, " · ", the number of lines and " líneas", then " · " and the supplier's name when
// the purchase has one.
std::string purchase_audit_detail(const Purchase& purchase);

}  // namespace tarvel
