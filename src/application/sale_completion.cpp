/*
 * Turns a payment dialog's request into a recorded sale. complete_sale_request runs
 * check_sale_request inside read_in_one. That check prices the cart with quote_sale, settles the
 * payments against that total and checks the customer. The finished NewSale then goes to
 * record_sale, which writes it and its audit entry. Any error on that path, whether a refusal or a
 * failed read or write, passes through as_sale_error before it is answered.
 */
#include "application/sale_completion.hpp"

#include "application/ports/local_backup_store.hpp"
#include "domain/permission.hpp"
#include "domain/unicode_text.hpp"

namespace tarvel {

namespace {

// A blank customer id is no customer; any other text is taken exactly as sent.
std::optional<std::string> named_customer(const std::optional<std::string>& customer_id) {
    if (!customer_id || trim_white_space(*customer_id).empty()) return std::nullopt;
    return customer_id;
}

// Any customer the sale names must exist and be active; a credit sale also needs the right to grant
// credit and room under the customer's limit.
Result<void> check_customer(const SalesState& state, const User& user, const std::string& customer_id,
                            const std::optional<Money>& credit) {
    const auto customer = TRY(state.customers->get_customer(customer_id));
    if (!customer) return std::unexpected(AppError::validation("El cliente ya no existe."));
    if (!customer->active) {
        return std::unexpected(AppError::validation("El cliente «" + customer->name + "» está desactivado."));
    }
    if (!credit) return {};
    // The right to grant credit is checked only for credit sales. It comes after the customer is
    // known to exist and be active, and before the balance is read.
    if (!role_grants(user.role, Permission::GrantCredit)) return std::unexpected(AppError::forbidden());
    const Money balance = TRY(state.customers->customer_balance(customer_id));
    return check_credit_limit(customer->name, customer->credit_limit, balance, *credit);
}

}  // namespace

Result<NewSale> check_sale_request(const SalesState& state, const User& user, SaleCompletionRequest request) {
    // Only an admin may pass the 10 % discount threshold, which quote_sale enforces.
    const auto may_discount = user.role == Role::Admin ? MayApplyLargeDiscount::Yes : MayApplyLargeDiscount::No;
    SaleQuote quote = TRY(quote_sale(state, may_discount, request.lines));
    // A cart whose discounts bring the total to 0 is refused here, before any payment is settled.
    if (quote.total < 1) return std::unexpected(AppError::validation("La venta no tiene valor para cobrar."));

    SettledPayments settled = TRY(settle_payments(quote.total, std::move(request.payments)));

    const auto customer_id = named_customer(request.customer_id);
    // Credit needs a named customer, and a blank id counts as none, so it is refused too.
    if (settled.credit && !customer_id)
        return std::unexpected(AppError::validation("Elige el cliente para fiar."));
    if (customer_id) TRY_VOID(check_customer(state, user, *customer_id, settled.credit));

    const TerminalSettings settings = TRY(state.settings->get_terminal_settings());

    NewSale sale;
    sale.terminal_id = state.terminal_id;
    sale.series = settings.series;
    sale.user_id = user.id;
    sale.customer_id = customer_id;
    sale.gross = quote.gross;
    sale.discount_total = quote.discount_total;
    sale.tax_total = quote.tax_total;
    sale.total = quote.total;
    sale.paid = settled.paid;
    sale.change_given = settled.change;
    sale.created_at = state.clock->now_ms();
    sale.lines = std::move(quote.lines);
    sale.payments = std::move(settled.rows);
    return sale;
}

Result<Sale> record_sale(const SalesState& state, const User& user, const NewSale& sale) {
    Sale stored = TRY(state.sales->complete_sale(sale));
    state.audit->record_audit(user.id, "sale.completed", "sale", stored.id,
                              stored.receipt_no + " · " + format_money(stored.total));
    return stored;
}

Result<Sale> complete_sale_request(const SalesState& state, const User& user, SaleCompletionRequest request) {
    auto sold = [&]() -> Result<Sale> {
        // The request is moved into the check, so the lambda must not use it afterwards. The write
        // comes after read_in_one returns.
        const NewSale sale = TRY(read_in_one(state.reads.get(), [&] {
            return check_sale_request(state, user, std::move(request));
        }));
        return record_sale(state, user, sale);
    }();
    if (!sold) return std::unexpected(as_sale_error(sold.error()));
    return sold;
}

AppError as_sale_error(AppError error) {
    // Only the restore error is reworded, as a validation error; every other error is returned
    // unchanged.
    if (error == database_being_restored())
        return AppError::validation(std::string(SALE_NOT_MADE_DURING_RESTORE));
    return error;
}

}  // namespace tarvel
