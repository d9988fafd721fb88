/*
 * Converts stock movement kinds to and from their stored texts through the shared
 * STOCK_MOVEMENT_KIND_TEXTS table.
 */
#include "domain/stock_movement.hpp"

#include "domain/enum_texts.hpp"

namespace tarvel {

std::string_view stock_movement_kind_text(StockMovementKind kind) {
    return text_of(STOCK_MOVEMENT_KIND_TEXTS, kind);
}

std::optional<StockMovementKind> stock_movement_kind_from_text(std::string_view text) {
    return value_of(STOCK_MOVEMENT_KIND_TEXTS, text);
}

}  // namespace tarvel
