#include "domain/stock_movement.hpp"

#include "domain/enum_texts.hpp"

namespace tarvel {

namespace {

constexpr EnumTexts<StockMovementKind, 4> KIND_TEXTS = {{
    {StockMovementKind::Sale, "sale"},
    {StockMovementKind::SaleVoid, "sale_void"},
    {StockMovementKind::Purchase, "purchase"},
    {StockMovementKind::Adjustment, "adjustment"},
}};

}  // namespace

std::string_view stock_movement_kind_text(StockMovementKind kind) {
    return text_of(KIND_TEXTS, kind);
}

std::optional<StockMovementKind> stock_movement_kind_from_text(std::string_view text) {
    return value_of(KIND_TEXTS, text);
}

}  // namespace tarvel
