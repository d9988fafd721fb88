#pragma once

#include <optional>
#include <string_view>

#include "domain/enum_texts.hpp"
#include "domain/money.hpp"
#include "domain/payment_method.hpp"
#include "domain/result.hpp"

namespace tarvel {

// The kinds of entry of a store-credit ledger: charges add to the debt, payments and voids take from it.
enum class CreditEntryKind { Charge, Payment, Void };

inline constexpr EnumTexts<CreditEntryKind, 3> CREDIT_ENTRY_KIND_TEXTS = {{
    {CreditEntryKind::Charge, "charge"},
    {CreditEntryKind::Payment, "payment"},
    {CreditEntryKind::Void, "void"},
}};

// "charge", "payment" or "void".
std::string_view credit_entry_kind_text(CreditEntryKind kind);
// Exactly one of the three texts; any other text is none.
std::optional<CreditEntryKind> credit_entry_kind_from_text(std::string_view text);

// Whether a payment on account of `amount` may be taken against a debt of `balance`: the amount
// within 1 to the largest typed amount, then a debt of at least 1, then no more than the debt.
Result<void> check_payment_fits_debt(Money amount, Money balance);

}  // namespace tarvel
