/*
 * Registers the customer commands. Each reader takes the auth service and the shared customers
 * state, and reads every argument from the call up front, so a missing or mistyped argument fails
 * before any body exists. The body it returns then asks for a permission, does the work through
 * the customer rules or the repository, and converts the result to JSON. Bodies that change data
 * write an audit record only after the change has succeeded, since each TRY returns its error
 * first.
 */
#include "presentation/customer_commands.hpp"

#include "application/auth_service.hpp"
#include "application/customer_account.hpp"
#include "application/customer_rules.hpp"
#include "application/customers_state.hpp"
#include "domain/search_text_bound.hpp"
#include "presentation/customer_dto.hpp"

namespace tarvel {

namespace {

Read<CommandBody> customer_list(const CommandCall& call) {
    auto auth = TRY(call.state<AuthService>("auth"));
    auto customers = TRY(call.state<CustomersState>("customers"));
    const CustomerQuery query = TRY(call.record<CustomerQuery>("query", read_customer_query_dto));
    return [auth, customers, query]() -> Result<Json> {
        // The search text is checked before the permission, so a text that check_search_text
        // refuses gives that error even to a user without the right.
        TRY_VOID(check_search_text(query.text));
        TRY(auth->require_permission(Permission::GrantCredit));
        Json list = Json::array();
        // Each row found becomes a list item with the customer's fields and its balance; no match
        // gives an empty array.
        for (const auto& row : TRY(list_matching_customers(*customers->repository, query))) {
            list.push_back(customer_list_item_to_dto(row));
        }
        return list;
    };
}

Read<CommandBody> customer_save(const CommandCall& call) {
    auto auth = TRY(call.state<AuthService>("auth"));
    auto customers = TRY(call.state<CustomersState>("customers"));
    const CustomerDraft draft = TRY(call.record<CustomerDraft>("customer", read_customer_dto));
    return [auth, customers, draft]() -> Result<Json> {
        const User user = TRY(auth->require_permission(Permission::GrantCredit));
        // saved.created tells a new customer from an update and picks the audit action below.
        const SavedCustomer saved = TRY(validate_and_save_customer(*customers, user, draft));
        customers->audit->record_audit(user.id, saved.created ? "customer.created" : "customer.updated",
                                       "customer", saved.customer.id, saved.customer.name);
        return customer_to_dto(saved.customer);
    };
}

Read<CommandBody> customer_set_active(const CommandCall& call) {
    auto auth = TRY(call.state<AuthService>("auth"));
    auto customers = TRY(call.state<CustomersState>("customers"));
    const std::string id = TRY(call.text("id"));
    const bool active = TRY(call.boolean("active"));
    return [auth, customers, id, active]() -> Result<Json> {
        // Unlike the other customer commands, switching a customer on or off needs ManageCatalog
        // rather than GrantCredit.
        const User user = TRY(auth->require_permission(Permission::ManageCatalog));
        // The audit detail below uses the name of the customer this call returns.
        const Customer customer = TRY(set_customer_active(*customers, id, active));
        customers->audit->record_audit(user.id, active ? "customer.activated" : "customer.deactivated",
                                       "customer", id, customer.name);
        return customer_to_dto(customer);
    };
}

Read<CommandBody> customer_account(const CommandCall& call) {
    auto auth = TRY(call.state<AuthService>("auth"));
    auto customers = TRY(call.state<CustomersState>("customers"));
    const std::string id = TRY(call.text("id"));
    return [auth, customers, id]() -> Result<Json> {
        TRY(auth->require_permission(Permission::GrantCredit));
        // This body only reads: no audit record is written.
        return customer_account_to_dto(TRY(load_customer_account(*customers->repository, id)));
    };
}

Read<CommandBody> customer_receive_payment(const CommandCall& call) {
    auto auth = TRY(call.state<AuthService>("auth"));
    auto customers = TRY(call.state<CustomersState>("customers"));
    CreditPaymentRequest request;
    request.customer_id = TRY(call.text("customerId"));
    request.amount = TRY(call.integer("amount"));
    request.method = TRY(call.text("method"));
    // Only reference is read as optional.
    request.reference = TRY(call.optional_text("reference"));
    return [auth, customers, request]() -> Result<Json> {
        const User user = TRY(auth->require_permission(Permission::ReceiveCreditPayments));
        // The payment is stored before the audit line is written; the reply is then the whole
        // account as it stands after the payment, built by account_after_payment.
        const ReceivedPayment payment = TRY(receive_credit_payment(*customers, user.id, request));
        customers->audit->record_audit(user.id, "credit.payment", "customer", request.customer_id,
                                       credit_payment_detail(payment));
        return customer_account_to_dto(account_after_payment(*customers->repository, payment));
    };
}

}  // namespace

CommandList customer_commands() {
    return {
        {"customer_list", customer_list},
        {"customer_save", customer_save},
        {"customer_set_active", customer_set_active},
        {"customer_account", customer_account},
        {"customer_receive_payment", customer_receive_payment},
    };
}

}  // namespace tarvel
