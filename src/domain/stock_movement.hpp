#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "domain/enum_texts.hpp"
#include "domain/money.hpp"

namespace tarvel {

// No table holds a stock figure: a product's stock is the sum of all its movements, of every kind, and 0
// without any. A stock may be negative.
enum class StockMovementKind { Sale, SaleVoid, Purchase, Adjustment };

inline constexpr EnumTexts<StockMovementKind, 4> STOCK_MOVEMENT_KIND_TEXTS = {{
    {StockMovementKind::Sale, "sale"},
    {StockMovementKind::SaleVoid, "sale_void"},
    {StockMovementKind::Purchase, "purchase"},
    {StockMovementKind::Adjustment, "adjustment"},
}};

// "sale", "sale_void", "purchase" or "adjustment".
std::string_view stock_movement_kind_text(StockMovementKind kind);
// Exactly one of the four texts; any other text is none.
std::optional<StockMovementKind> stock_movement_kind_from_text(std::string_view text);

// One row of a product's stock ledger. Movements are never changed once written.
struct StockMovement {
    std::string id;
    std::string product_id;
    StockMovementKind kind = StockMovementKind::Adjustment;
    QuantityMilli quantity_milli = 0;  // never 0; positive adds to the stock
    std::optional<std::string> reason;
    std::optional<std::int64_t> user_id;
    std::int64_t created_at = 0;  // milliseconds since 1970 UTC

    bool operator==(const StockMovement&) const = default;
};

// At or below the product's minimum stock (so, with a minimum of 0, exactly when it is out).
inline bool stock_is_low(QuantityMilli stock, QuantityMilli min_stock) {
    return stock <= min_stock;
}
inline bool stock_is_out(QuantityMilli stock) {
    return stock <= 0;
}

}  // namespace tarvel
