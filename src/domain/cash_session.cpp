/*
 * Maps movement kinds to their stored texts through the shared table and derives a session's two
 * totals from its summary.
 */
#include "domain/cash_session.hpp"

namespace tarvel {

std::string_view cash_movement_kind_text(CashMovementKind kind) {
    return text_of(CASH_MOVEMENT_KIND_TEXTS, kind);
}

std::optional<CashMovementKind> cash_movement_kind_from_text(std::string_view text) {
    return value_of(CASH_MOVEMENT_KIND_TEXTS, text);
}

Money expected_cash(const CashSummary& summary) {
    // Refunds of voided sales leave the drawer like cash taken out: float 100, cash sales 500, out
    // 50, refunds 20 gives 530.
    return summary.opening_float + summary.cash_sales + summary.cash_in + summary.credit_collected_cash -
           summary.cash_out - summary.void_refunds;
}

Money total_sales(const CashSummary& summary) {
    return summary.cash_sales + summary.transfer_sales + summary.card_sales + summary.credit_sales;
}

}  // namespace tarvel
