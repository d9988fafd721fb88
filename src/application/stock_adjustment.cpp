/*
 * Corrects a product's stock. The mode, the product and whether it tracks stock are checked first.
 * A plan lambda is then handed to the repository, which calls it with the current stock and
 * inserts the movement it returns. The lambda fills the shared StockAdjustment as it runs, so the
 * level and the audit detail are later built from that record rather than read back.
 */
#include "application/stock_adjustment.hpp"

#include "domain/stock_adjustment.hpp"
#include "domain/unicode_text.hpp"

namespace tarvel {

namespace {

constexpr std::size_t REASON_MAX_CHARS = 120;

AppError refuse(std::string sentence) {
    return AppError::validation(std::move(sentence));
}

}  // namespace

Result<StockAdjustment> adjust_stock(const InventoryState& state, std::int64_t user_id,
                                     const AdjustRequest& request) {
    const auto mode = adjustment_mode_from_text(request.mode);
    if (!mode) return std::unexpected(refuse("El tipo de ajuste no es válido."));
    auto product = TRY(state.catalog->get_product(request.product_id));
    if (!product) return std::unexpected(refuse("El producto ya no existe."));
    if (!product->track_stock) {
        return std::unexpected(
            refuse("Este producto no controla inventario. Actívalo en el catálogo primero."));
    }

    StockAdjustment adjustment;
    // Everything that depends on the stock read under the repository's hold is worked out here.
    // The reason is also checked here, so refusals come in a fixed order: mode, product, tracking,
    // reason, quantity.
    const StockMovementPlan plan = [&](QuantityMilli stock) -> Result<StockMovement> {
        std::string reason = trim_white_space(request.reason);
        if (reason.empty()) return std::unexpected(refuse("Escribe el motivo del ajuste."));
        if (char_count(reason) > REASON_MAX_CHARS)
            return std::unexpected(refuse(too_long_message("El motivo", REASON_MAX_CHARS)));
        const PlannedAdjustment planned =
            TRY(plan_stock_adjustment(*mode, product->unit, stock, request.quantity_milli));
        adjustment.new_stock = planned.new_stock;
        adjustment.movement.id = state.ids->new_id();
        adjustment.movement.product_id = request.product_id;
        adjustment.movement.kind = StockMovementKind::Adjustment;
        adjustment.movement.quantity_milli = planned.movement;
        adjustment.movement.reason = std::move(reason);
        adjustment.movement.user_id = user_id;
        adjustment.movement.created_at = state.clock->now_ms();
        return adjustment.movement;
    };
    TRY_VOID(state.repository->insert_stock_movement_from_stock(request.product_id, plan));
    // The product is moved into the result only after the insert succeeded; until then the lambda
    // still reads its unit through `product`.
    adjustment.product = std::move(*product);
    return adjustment;
}

StockLevel stock_level_after(const StockAdjustment& adjustment) {
    const Product& product = adjustment.product;
    return StockLevel{product.id,   product.name,         product.sku,
                      product.unit, adjustment.new_stock, product.min_stock_milli};
}

std::string adjustment_audit_detail(const StockAdjustment& adjustment) {
    return adjustment.product.name + " · " + format_signed_units(adjustment.movement.quantity_milli) + " · " +
           adjustment.movement.reason.value_or("");
}

}  // namespace tarvel
