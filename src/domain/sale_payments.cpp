/*
 * Validates the payments a cashier enters for a sale and turns them into the rows a sale stores.
 * settle_payments checks each rule against the total, derives the cash due and the change, and
 * then hands the checked list to build_payment_rows, which splits the cash row into what it
 * settles and what it returns. check_credit_limit is asked separately about the amount put on a
 * customer's account.
 */
#include "domain/sale_payments.hpp"

#include "domain/unicode_text.hpp"

namespace tarvel {

namespace {

// Every refusal here is a validation error carrying the Spanish sentence shown to the cashier.
AppError refused(std::string sentence) {
    return AppError::validation(std::move(sentence));
}

}  // namespace

Result<SettledPayments> settle_payments(Money total, std::vector<PaymentInput> payments) {
    if (payments.empty()) return std::unexpected(refused("Elige cómo paga el cliente."));

    Money cash_sum = 0;
    Money non_cash_sum = 0;
    int cash_payments = 0;
    int credit_payments = 0;
    std::optional<Money> credit;
    // One pass sums cash and non-cash separately and counts cash and credit payments; the counts
    // are checked only after the loop, so a bad amount or reference anywhere is reported before a
    // duplicate.
    for (const auto& payment : payments) {
        if (payment.amount < 1 || payment.amount > kMaxAmount)
            return std::unexpected(refused("El monto de un pago no es válido."));
        if (payment.reference &&
            char_count(trim_white_space(*payment.reference)) > MAX_PAYMENT_REFERENCE_CHARS) {
            return std::unexpected(refused(too_long_message("La referencia", MAX_PAYMENT_REFERENCE_CHARS)));
        }
        if (payment.method == PaymentMethod::Cash) {
            cash_sum += payment.amount;
            ++cash_payments;
        } else {
            non_cash_sum += payment.amount;
            if (payment.method == PaymentMethod::Credit) {
                ++credit_payments;
                // Keeps the last credit amount seen; the check below refuses a second one, so on
                // success this is the only one.
                credit = payment.amount;
            }
        }
    }
    if (cash_payments > 1) return std::unexpected(refused("Junta el efectivo en un solo pago."));
    if (credit_payments > 1) return std::unexpected(refused("Junta el fiado en un solo pago."));
    if (non_cash_sum > total)
        return std::unexpected(refused("Transferencia, tarjeta y fiado no pueden superar el total."));
    // Non-cash payments settle their full amount and cash covers the rest: with a total of 10000,
    // a card payment of 3000 and 10000 in cash, due_cash is 7000, the change 3000 and paid 13000.
    const Money due_cash = total - non_cash_sum;
    if (cash_payments == 1 && due_cash == 0)
        return std::unexpected(refused("El total ya está cubierto sin efectivo."));
    if (cash_sum < due_cash) {
        return std::unexpected(
            refused("El pago no cubre el total: faltan " + format_money(due_cash - cash_sum) + "."));
    }

    SettledPayments settled;
    settled.change = cash_sum - due_cash;
    settled.paid = cash_sum + non_cash_sum;
    settled.credit = credit;
    settled.rows = build_payment_rows(std::move(payments), due_cash, settled.change);
    return settled;
}

// The stored amounts add up to the sale's total: for the sale above, 7000 on the cash row plus
// 3000 on the card row.
std::vector<SalePayment> build_payment_rows(std::vector<PaymentInput> payments, Money due_cash, Money change) {
    std::vector<SalePayment> rows;
    rows.reserve(payments.size());
    for (auto& payment : payments) {
        SalePayment row;
        row.method = payment.method;
        row.reference = payment.reference ? trimmed_or_none(*payment.reference) : std::nullopt;
        if (payment.method == PaymentMethod::Cash) {
            row.amount = due_cash;
            row.tendered = payment.amount;
            row.change_given = change;
        } else {
            row.amount = payment.amount;
            row.tendered = payment.amount;
            row.change_given = 0;
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

Result<void> check_credit_limit(std::string_view customer_name, std::optional<Money> credit_limit,
                                Money balance, Money amount) {
    // With a limit of 50000 and a balance of 45000, a charge of 5000 is accepted and one of 5001
    // refused.
    if (!credit_limit || balance + amount <= *credit_limit) return {};
    return std::unexpected(refused("Con este fiado «" + std::string(customer_name) + "» pasaría su cupo de " +
                                   format_money(*credit_limit) + ": hoy debe " + format_money(balance) +
                                   " y quiere fiar " + format_money(amount) + "."));
}

}  // namespace tarvel
