#pragma once

#include "application/customer_account.hpp"
#include "application/customer_rules.hpp"
#include "presentation/command_call.hpp"
#include "presentation/json.hpp"

namespace tarvel {

// `CustomerDto` as the page sends it: "name" required; "id" may be missing (a new customer);
// "document", "phone", "creditLimit" and "notes" may be missing or null; "active" missing reads as true.
// Other keys are ignored.
RecordRead<CustomerDraft> read_customer_dto(const Json& value);

// "id", "name", "document", "phone", "creditLimit", "notes", "active", absent values as null.
Json customer_to_dto(const Customer& customer);

// `CustomerQueryDto`: "text" (missing: empty), "includeInactive" and "onlyDebtors" (missing: false).
RecordRead<CustomerQuery> read_customer_query_dto(const Json& value);

// The seven keys of a customer, then "balance".
Json customer_list_item_to_dto(const CustomerListRow& row);

// "id", "kind", "amount", "receiptNo", "method", "reference", "userId", "createdAt"; no customer id.
Json credit_entry_to_dto(const CreditEntry& entry);

// "customer", "balance", "entries".
Json customer_account_to_dto(const CustomerAccount& account);

}  // namespace tarvel
