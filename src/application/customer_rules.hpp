#pragma once

#include <optional>
#include <string>
#include <vector>

#include "application/customers_state.hpp"
#include "domain/customer.hpp"
#include "domain/result.hpp"
#include "domain/user.hpp"

namespace tarvel {

// A customer as a caller wants it stored, before any rule has looked at it.
struct CustomerDraft {
    std::string id;  // empty (after trimming) for a new customer
    std::string name;
    std::optional<std::string> document;
    std::optional<std::string> phone;
    std::optional<Money> credit_limit;
    std::optional<std::string> notes;
    bool active = true;
};

struct SavedCustomer {
    Customer customer;  // as stored
    bool created = false;
};

// The customer rules, then the write: trimmed texts within their lengths, a credit limit in range that
// only an admin may set, an existing id, a document no other customer holds. Refusals write nothing.
Result<SavedCustomer> validate_and_save_customer(const CustomersState& state, const User& user,
                                                 const CustomerDraft& draft);

// The filter of the customer list.
struct CustomerQuery {
    std::string text;  // as typed
    bool include_inactive = false;
    bool only_debtors = false;
};

// Whether a row passes: a debtor when only debtors are asked for, and the needle (already in
// `normalize_search_text` form; empty passes all) inside the name, the document or the phone.
bool customer_matches_query(const CustomerListRow& row, std::string_view needle, bool only_debtors);

// The customers that pass the filter, in the repository's order.
Result<std::vector<CustomerListRow>> list_matching_customers(CustomerRepository& repository,
                                                             const CustomerQuery& query);

// Writes the stored customer again with the flag, even when it already has it.
Result<Customer> set_customer_active(const CustomersState& state, std::string_view id, bool active);

// "El cliente ya no existe."
AppError customer_missing();

}  // namespace tarvel
