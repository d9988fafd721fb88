/*
 * Builds a customer's credit account view and takes payments on account. `load_customer_account`
 * reads the customer, its whole balance and its newest entries up to the limit.
 * `receive_credit_payment` checks the request, reads the account as it stands and then writes the
 * payment. `account_after_payment` turns that result into the view shown afterwards, and
 * `credit_payment_detail` makes its audit text.
 */
#include "application/customer_account.hpp"

#include "application/customer_rules.hpp"
#include "domain/log.hpp"
#include "domain/unicode_text.hpp"

namespace tarvel {

namespace {

// Counted in characters by `char_count`, after trimming, not in bytes.
constexpr std::size_t REFERENCE_MAX_CHARS = 60;

}  // namespace

Result<CustomerAccount> load_customer_account(CustomerRepository& repository, std::string_view customer_id) {
    // The balance comes from its own query, so it covers every entry even when the list stops at
    // the limit.
    auto customer = TRY(repository.get_customer(customer_id));
    if (!customer) return std::unexpected(customer_missing());
    const Money balance = TRY(repository.customer_balance(customer_id));
    auto entries = TRY(repository.list_credit_entries(customer_id, ACCOUNT_ENTRY_LIMIT));
    return CustomerAccount{std::move(*customer), balance, std::move(entries)};
}

Result<ReceivedPayment> receive_credit_payment(const CustomersState& state, std::int64_t user_id,
                                               const CreditPaymentRequest& request) {
    // The method is parsed before any read, so an unknown method costs no repository call.
    const auto method = payment_method_from_text(request.method);
    if (!method) return std::unexpected(AppError::validation("El medio de pago no es válido."));
    // An inactive customer may still pay what it owes.
    auto customer = TRY(state.repository->get_customer(request.customer_id));
    if (!customer) return std::unexpected(customer_missing());
    const Money balance = TRY(state.repository->customer_balance(request.customer_id));
    // Tested after the customer read, so a missing customer answers `customer_missing` first, even
    // for a credit payment.
    if (*method == PaymentMethod::Credit)
        return std::unexpected(AppError::validation("Un abono no puede ser a fiado."));
    // The amount is tested against the balance read just above, before anything is written.
    TRY_VOID(check_payment_fits_debt(request.amount, balance));

    std::optional<std::string> reference =
        request.reference ? trimmed_or_none(*request.reference) : std::nullopt;
    // The reference's length is counted only after it is trimmed.
    if (reference && char_count(*reference) > REFERENCE_MAX_CHARS) {
        return std::unexpected(AppError::validation(too_long_message("La referencia", REFERENCE_MAX_CHARS)));
    }

    // Read before the write, to answer with should the account not be read after it.
    auto entries = TRY(state.repository->list_credit_entries(request.customer_id, ACCOUNT_ENTRY_LIMIT));
    // The payment is stamped with this terminal's id and the clock's time at the moment of the
    // write.
    auto entry =
        TRY(state.repository->record_credit_payment(state.terminal_id, request.customer_id, request.amount,
                                                    *method, reference, user_id, state.clock->now_ms()));
    // The balance and entries are the ones read before the write and do not include this payment.
    return ReceivedPayment{CustomerAccount{std::move(*customer), balance, std::move(entries)},
                           std::move(entry)};
}

CustomerAccount account_after_payment(CustomerRepository& repository, const ReceivedPayment& payment) {
    auto read = load_customer_account(repository, payment.before.customer.id);
    if (read) return std::move(*read);
    log_line("no se pudo leer la cuenta del cliente después de un abono hecho: " +
             read.error().debug_string());
    // Fallback when the re-read fails: a balance of 50.000 and a payment entry of -20.000 give
    // 30.000.
    CustomerAccount account = payment.before;
    account.balance += payment.entry.amount;  // stored negative, as every payment
    // The entries are newest first, so the payment goes in front. With 100 entries already listed,
    // the list grows to 101 and the oldest is cut.
    account.entries.insert(account.entries.begin(), payment.entry);
    if (account.entries.size() > static_cast<std::size_t>(ACCOUNT_ENTRY_LIMIT))
        account.entries.resize(static_cast<std::size_t>(ACCOUNT_ENTRY_LIMIT));
    return account;
}

std::string credit_payment_detail(const ReceivedPayment& payment) {
    // A payment with no method ends the detail with a bare " · ".
    const std::string_view method = payment.entry.method ? payment_method_text(*payment.entry.method) : "";
    // The payment is stored negative and negated here, so -5.000 prints as a positive amount.
    return payment.before.customer.name + " · " + format_money(-payment.entry.amount) + " · " +
           std::string(method);
}

}  // namespace tarvel
