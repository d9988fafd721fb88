#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "application/ports/clock.hpp"
#include "domain/customer.hpp"
#include "domain/customer_credit.hpp"
#include "domain/money.hpp"
#include "domain/result.hpp"

namespace tarvel {

// A customer with what it owes: the sum of all its credit entries, 0 without any.
struct CustomerListRow {
    Customer customer;
    Money balance = 0;

    bool operator==(const CustomerListRow&) const = default;
};

// One entry of a customer's store-credit ledger as it is read back.
struct CreditEntry {
    std::string id;
    std::string customer_id;
    CreditEntryKind kind = CreditEntryKind::Charge;
    Money amount = 0;                       // as stored: charges positive, payments and voids negative
    std::optional<std::string> receipt_no;  // of the entry's sale; none for payments
    std::optional<PaymentMethod> method;    // of a payment; none for charges and voids
    std::optional<std::string> reference;
    std::int64_t user_id = 0;
    EpochMillis created_at = 0;

    bool operator==(const CreditEntry&) const = default;
};

// Customers and their store-credit ledgers. Sale completion reads a customer and its balance through
// this port and writes its charge entry inside the sale's own transaction, not through here.
// No operation validates its input beyond what its comment says; the table constraints are the last guard.
class CustomerRepository {
  public:
    virtual ~CustomerRepository() = default;

    // Every customer (every active one unless `include_inactive`) with its balance, by name with ASCII
    // letters lower-cased, then id.
    virtual Result<std::vector<CustomerListRow>> list_customers(bool include_inactive) = 0;
    // Exact comparisons; inactive customers are found too.
    virtual Result<std::optional<Customer>> get_customer(std::string_view id) = 0;
    virtual Result<std::optional<Customer>> find_customer_by_document(std::string_view document) = 0;
    // The sum of all the customer's entries; 0 without entries and for an unknown id.
    virtual Result<Money> customer_balance(std::string_view customer_id) = 0;
    // Creates the row or replaces its fields; the business and the creation time stay as first written.
    virtual Result<void> save_customer(const Customer& customer, EpochMillis now) = 0;
    // Newest first (later-inserted first within a millisecond), at most `limit`.
    virtual Result<std::vector<CreditEntry>> list_credit_entries(std::string_view customer_id,
                                                                 std::int64_t limit) = 0;
    // Stores a payment of the positive `amount` (negated in the ledger) in one transaction that first
    // checks it against the balance as it stands then, so payments racing on one debt cannot together
    // pay more than it (the texts of `check_payment_fits_debt`), and then takes the terminal's open
    // cash session, refusing a cash payment when none is open. A refusal writes nothing.
    virtual Result<CreditEntry> record_credit_payment(std::string_view terminal_id,
                                                      std::string_view customer_id, Money amount,
                                                      PaymentMethod method,
                                                      const std::optional<std::string>& reference,
                                                      std::int64_t user_id, EpochMillis now) = 0;

    // `save_customer` after the document check, in one transaction, so two saves of one new document
    // cannot both pass: when the first customer found with the customer's document is another one,
    // nothing is written and that customer is answered. A customer without document is simply saved.
    virtual Result<std::optional<Customer>> save_customer_with_unique_document(const Customer& customer,
                                                                               EpochMillis now) = 0;
};

}  // namespace tarvel
