/*
 * Maps ledger entry kinds to their stored texts and checks a payment on account against the debt.
 */
#include "domain/customer_credit.hpp"

#include "domain/enum_texts.hpp"

namespace tarvel {

std::string_view credit_entry_kind_text(CreditEntryKind kind) {
    return text_of(CREDIT_ENTRY_KIND_TEXTS, kind);
}

std::optional<CreditEntryKind> credit_entry_kind_from_text(std::string_view text) {
    return value_of(CREDIT_ENTRY_KIND_TEXTS, text);
}

Result<void> check_payment_fits_debt(Money amount, Money balance) {
    if (amount < 1 || amount > kMaxAmount)
        return std::unexpected(AppError::validation("El monto del abono no es válido."));
    if (balance < 1) return std::unexpected(AppError::validation("Este cliente no tiene deuda."));
    // Checked last so the message can show the debt, formatted by format_money, when a payment
    // exceeds it.
    if (amount > balance) {
        return std::unexpected(
            AppError::validation("El abono supera lo que el cliente debe (" + format_money(balance) + ")."));
    }
    return {};
}

}  // namespace tarvel
