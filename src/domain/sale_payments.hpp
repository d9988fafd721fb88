#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "domain/money.hpp"
#include "domain/payment_method.hpp"
#include "domain/result.hpp"
#include "domain/sale.hpp"

namespace tarvel {

inline constexpr std::size_t MAX_PAYMENT_REFERENCE_CHARS = 60;

// A payment of the cashier's dialog once its method is known; the amount is as typed.
struct PaymentInput {
    std::optional<std::string> reference;  // as sent; trimmed when settled
    Money amount = 0;
    PaymentMethod method = PaymentMethod::Cash;

    bool operator==(const PaymentInput&) const = default;
};

// The payments of a sale set against its total: the rows to store and the figures of the sale.
struct SettledPayments {
    std::vector<SalePayment> rows;  // in the order the payments came
    Money paid = 0;                 // everything handed over
    Money change = 0;               // given back in cash
    std::optional<Money> credit;    // the amount put on the customer's account, when any

    bool operator==(const SettledPayments&) const = default;
};

// Checks the payments against a total of at least 1 and works out the cash due, the change and what
// was paid, refusing with the first rule broken: no payment, an amount outside 1 to the largest typed
// amount, a reference too long, two cash or two credit payments, non-cash payments above the total, cash
// where none is due, or too little paid.
Result<SettledPayments> settle_payments(Money total, std::vector<PaymentInput> payments);

// The stored rows: the cash row settles only the cash due and carries the change; the other rows settle
// what they bring. References are trimmed, and blank ones dropped.
std::vector<SalePayment> build_payment_rows(std::vector<PaymentInput> payments, Money due_cash, Money change);

// A customer without a limit may owe any amount; with one, the debt after the charge may reach it but
// not pass it.
Result<void> check_credit_limit(std::string_view customer_name, std::optional<Money> credit_limit,
                                Money balance, Money amount);

}  // namespace tarvel
