#pragma once

#include <cstdint>
#include <string>

#include "application/inventory_state.hpp"
#include "domain/money.hpp"
#include "domain/product.hpp"
#include "domain/result.hpp"
#include "domain/stock_movement.hpp"

namespace tarvel {

// What the page sends to correct a product's stock.
struct AdjustRequest {
    std::string product_id;
    std::string mode;  // "count" or "delta", checked here
    QuantityMilli quantity_milli = 0;
    std::string reason;
};

struct StockAdjustment {
    Product product;
    StockMovement movement;  // as stored
    QuantityMilli new_stock = 0;
};

// Checks the request in a fixed order against the product and its stock and writes one "adjustment"
// movement by `user_id`. The stock is read and the movement inserted under one hold of the database, so
// a sale landing meanwhile cannot make a count miss. Refusals write nothing. Writes no audit entry.
Result<StockAdjustment> adjust_stock(const InventoryState& state, std::int64_t user_id,
                                     const AdjustRequest& request);

// The product's level after the adjustment, with the new stock as worked out (not read again).
StockLevel stock_level_after(const StockAdjustment& adjustment);

// The product's name, the movement in units with its sign, and the reason, joined by " · ".
std::string adjustment_audit_detail(const StockAdjustment& adjustment);

}  // namespace tarvel
