#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "application/customers_state.hpp"
#include "application/ports/customer_repository.hpp"
#include "domain/result.hpp"

namespace tarvel {

// How many entries the account view lists; its balance always sums every entry.
inline constexpr std::int64_t ACCOUNT_ENTRY_LIMIT = 100;

// The account view: the customer, what it owes, and its newest entries first.
struct CustomerAccount {
    Customer customer;
    Money balance = 0;
    std::vector<CreditEntry> entries;
};

Result<CustomerAccount> load_customer_account(CustomerRepository& repository, std::string_view customer_id);

// A payment on account as the page asks for it.
struct CreditPaymentRequest {
    std::string customer_id;
    Money amount = 0;
    std::string method;  // as sent; only "cash", "transfer" and "card" are taken
    std::optional<std::string> reference;
};

struct ReceivedPayment {
    CustomerAccount before;  // as read just before the payment was written
    CreditEntry entry;
};

// The payment rules in their fixed order (method, customer, credit, amount, debt, overpayment,
// reference), then the write, whose transaction repeats the debt test and tests the cash drawer.
Result<ReceivedPayment> receive_credit_payment(const CustomersState& state, std::int64_t user_id,
                                               const CreditPaymentRequest& request);

// The account as read after a payment that was written; when that read fails, the account as read before
// it with the payment added. A payment told as failed would be taken a second time, and the customer's
// debt paid off twice.
CustomerAccount account_after_payment(CustomerRepository& repository, const ReceivedPayment& payment);

// The audit detail of a payment: "Ana · $5.000 · transfer".
std::string credit_payment_detail(const ReceivedPayment& payment);

}  // namespace tarvel
