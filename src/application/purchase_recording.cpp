/*
 * Validates a purchase sent by the page and hands it to the inventory store.
 * validate_and_record_purchase runs the rules in a fixed order: the supplier, each line through
 * check_purchase_products and check_line, the line count, the trimmed reference and notes, and the
 * summed total. The first rule that fails returns a validation error through refuse, and the
 * repository is not written. Only a fully checked NewPurchase, stamped with the user and the
 * clock's time, reaches record_purchase.
 */
#include "application/purchase_recording.hpp"

#include <algorithm>

#include "domain/unicode_text.hpp"

namespace tarvel {

namespace {

// These limits apply to the reference and notes after trimmed_or_none, measured with char_count.
// The refusal texts below repeat 60 and 300, so changing a limit means changing its text too.
constexpr std::size_t REFERENCE_MAX_CHARS = 60;
constexpr std::size_t NOTES_MAX_CHARS = 300;

AppError refuse(std::string sentence) {
    return AppError::validation(std::move(sentence));
}

// An absent or blank id means no supplier and is not looked up. Any other id must name an
// existing, active supplier, and it is then returned exactly as sent, untrimmed.
Result<std::optional<std::string>> check_supplier(InventoryRepository& repository,
                                                  const std::optional<std::string>& supplier_id) {
    if (!supplier_id || trim_white_space(*supplier_id).empty()) return std::optional<std::string>{};
    const auto supplier = TRY(repository.get_supplier(*supplier_id));
    if (!supplier) return std::unexpected(refuse("El proveedor ya no existe."));
    if (!supplier->active)
        return std::unexpected(refuse("El proveedor «" + supplier->name + "» está desactivado."));
    return supplier_id;
}

Result<PurchaseLine> check_line(CatalogRepository& catalog, const PurchaseLineRequest& request,
                                std::uint32_t line_no) {
    const auto product = TRY(catalog.get_product(request.product_id));
    if (!product) return std::unexpected(refuse("Un producto de la compra ya no existe."));
    const std::string named = "«" + product->name + "»";
    // Quantities are in thousandths and must be from 1 to kMaxQuantityMilli. For a product sold by
    // unit (und), 2000 passes as two units, while 2500 is refused as two and a half.
    if (request.quantity_milli < 1 || request.quantity_milli > kMaxQuantityMilli)
        return std::unexpected(refuse("La cantidad de " + named + " no es válida."));
    if (product->unit == Unit::und && request.quantity_milli % 1000 != 0)
        return std::unexpected(refuse(named + " se compra por unidad: la cantidad debe ser entera."));
    if (request.unit_cost < 0 || request.unit_cost > kMaxAmount)
        return std::unexpected(refuse("El costo de " + named + " no es válido."));
    // The line's value is bounded on its own, because a cost within bounds times a large quantity
    // can still pass kMaxAmount.
    const Money total = purchase_line_total(request.unit_cost, request.quantity_milli);
    if (total > kMaxAmount) return std::unexpected(refuse("El valor de " + named + " es demasiado grande."));
    return PurchaseLine{line_no,       request.product_id,     product->name,
                        product->unit, request.quantity_milli, request.unit_cost,
                        total};
}

}  // namespace

Result<std::vector<PurchaseLine>> check_purchase_products(CatalogRepository& catalog,
                                                          std::span<const PurchaseLineRequest> lines) {
    std::vector<PurchaseLine> checked;
    // The reservation is capped one above the line limit, so an oversized request reserves no more
    // than that. Lines are checked here before the caller counts them.
    checked.reserve(std::min(lines.size(), PURCHASE_MAX_LINES + 1));
    std::uint32_t line_no = 0;
    for (const auto& line : lines) checked.push_back(TRY(check_line(catalog, line, ++line_no)));
    return checked;
}

Result<Purchase> validate_and_record_purchase(const InventoryState& state, std::int64_t user_id,
                                              const PurchaseRequest& request) {
    NewPurchase purchase;
    purchase.supplier_id = TRY(check_supplier(*state.repository, request.supplier_id));
    purchase.lines = TRY(check_purchase_products(*state.catalog, request.lines));
    if (purchase.lines.empty()) return std::unexpected(refuse("Agrega al menos un producto a la compra."));
    if (purchase.lines.size() > PURCHASE_MAX_LINES) {
        return std::unexpected(
            refuse("Una compra admite hasta " + std::to_string(PURCHASE_MAX_LINES) + " líneas."));
    }
    purchase.reference = request.reference ? trimmed_or_none(*request.reference) : std::nullopt;
    purchase.notes = request.notes ? trimmed_or_none(*request.notes) : std::nullopt;
    if (purchase.reference && char_count(*purchase.reference) > REFERENCE_MAX_CHARS)
        return std::unexpected(refuse("La referencia no puede pasar de 60 caracteres."));
    if (purchase.notes && char_count(*purchase.notes) > NOTES_MAX_CHARS)
        return std::unexpected(refuse("Las notas no pueden pasar de 300 caracteres."));
    // Each line is at most kMaxAmount, yet their sum can exceed it, so the total is checked again.
    for (const auto& line : purchase.lines) purchase.total += line.total;
    if (purchase.total > kMaxAmount)
        return std::unexpected(refuse("El total de la compra es demasiado grande."));
    purchase.user_id = user_id;
    purchase.created_at = state.clock->now_ms();
    return state.repository->record_purchase(purchase);
}

std::string purchase_audit_detail(const Purchase& purchase) {
    std::string detail =
        format_money(purchase.total) + " · " + std::to_string(purchase.lines.size()) + " líneas";
    if (purchase.supplier_name) detail += " · " + *purchase.supplier_name;
    return detail;
}

}  // namespace tarvel
