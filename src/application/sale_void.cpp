#include "application/sale_void.hpp"

#include "domain/unicode_text.hpp"

namespace tarvel {

namespace {

AppError missing_sale() {
    return AppError::validation("Esa venta ya no existe.");
}

}  // namespace

Result<Sale> void_sale(const SalesState& state, const User& user, const std::string& sale_id,
                       std::string_view reason) {
    const std::string trimmed = trim_white_space(reason);
    if (trimmed.empty()) return std::unexpected(AppError::validation("Escribe el motivo de la anulación."));
    if (char_count(trimmed) > MAX_VOID_REASON_CHARS)
        return std::unexpected(AppError::validation(too_long_message("El motivo", MAX_VOID_REASON_CHARS)));

    auto sale = TRY(state.sales->get_sale(sale_id));
    if (!sale) return std::unexpected(missing_sale());

    const EpochMillis now = state.clock->now_ms();
    // Once the void is committed the answer is made of what is known, not read again: a read that failed
    // now would tell a made void as failed, and the cashier would hand the money back twice.
    sale->voided = TRY(state.sales->record_sale_void(state.terminal_id, sale_id, user.id, trimmed, now));
    state.audit->record_audit(user.id, "sale.voided", "sale", sale_id, sale->receipt_no + " · " + trimmed);
    return std::move(*sale);
}

}  // namespace tarvel
